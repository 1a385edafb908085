/** @file
  A short-form operating system loader option (the partition's signature
  and the loader's file) and the automatically created option of the
  whole disk it lives on, on one machine: the refresh merges them, and
  when the loader's partition is gone later, the backup of the disk's
  option is restored, or the loader option is deleted with its backup.
**/
#include <algorithm>
#include <cstring>

#include "support/LoaderDisk.h"
#include "support/RefreshBoard.h"
#include "paths/DevicePathConnect.h"
#include "core/DriverState.h"
#include "core/DriverGuids.h"
#include "sim/devices/BootDeviceStandIns.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/PartitionDriver.h"
#include "sim/devices/StorageController.h"
#include "entry/ManageabilityEntry.h"

namespace refresh_test {
namespace {

constexpr UINT32 DISK_SIGNATURE = 0x1EE7B007;
const std::u16string LOADER = u"\\EFI\\ubuntu\\shimx64.efi";

using loader_disk::DiskImage;

Bytes LoaderShortForm() { return loader_disk::ShortForm(DISK_SIGNATURE, LOADER); }

// A desktop with one SATA disk holding an EFI system partition with the
// loader, and the option the OS installer wrote for the loader.
class LoaderOnDisk : public RefreshBoard {
 protected:
  void SetUp() override {
    RefreshBoard::SetUp();
    Sim.Add<sim::StorageDrivers>();
    auto Sata = std::make_shared<sim::StorageController>(sim::SataControllerFunction());
    Disk = std::make_shared<sim::Medium>();
    Disk->Data = DiskImage(DISK_SIGNATURE);
    Tree = std::make_shared<sim::FileTree>();
    Tree->AddFile(LOADER, Bytes(600, 0x90));
    Disk->Volumes[1] = Tree;
    Sata->Attach("disk", Disk);
    Controller = std::make_shared<Pluggable>(Sata);
    Sim.AddDevice(Controller);
  }

  // The first refresh makes the disk's automatic option 0; then the
  // installer adds its loader as option 1.
  void InstallLoader(UINT32 LoaderFlags = 0) {
    Start();
    Refresh();
    ASSERT_EQ(BootOrder(), std::vector<UINT16>{0});
    DiskOption = OptionBytes(0);
    Loader = {1, u"ubuntu", "", {}, LoaderFlags};
    PutOption(1, Loader, LoaderShortForm());
    Loader = *Option(1);
    PutBootOrder({0, 1});
  }

  // The disk goes; a file system without a block device (a RAM disk, say)
  // is what the enumeration still finds. With no device found at all the
  // refresh cannot tell a disk's absence apart and only drops unmanaged
  // options from BootOrder.
  void UnplugDiskKeepingAnotherDevice() {
    Controller->Plugged = false;
    Sim.Add<sim::BootDevice>(sim::BootDeviceSpec{
        .Name = "ram disk",
        .Path = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x1F, 5)}),
        .FileSystem = true});
  }

  std::shared_ptr<sim::Medium> Disk;
  std::shared_ptr<sim::FileTree> Tree;
  std::shared_ptr<Pluggable> Controller;
  Bytes DiskOption;
  StoredOption Loader;
};

TEST_F(LoaderOnDisk, TheLoaderOptionSurvivesAndHoldsTheDisksOptionAsItsBackup) {
  InstallLoader();
  Start();
  EXPECT_EQ(Refresh(), EFI_SUCCESS);

  EXPECT_EQ(BootOrder(), std::vector<UINT16>{1});
  EXPECT_TRUE(OptionBytes(0).empty());
  StoredOption Merged = Loader;
  Merged.Flags = BOOT_FLAG_MERGED;
  EXPECT_EQ(Option(1), Merged);
  EXPECT_EQ(Backup(1), DiskOption);

  // Nothing more to do the next time: the loader covers the disk.
  Start();
  Refresh();
  EXPECT_EQ(OptionWrites(), 0u);
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{1});
}

// The disk's option is found for the merge whatever its attributes: an
// inactive one is merged (and kept as the backup) like an active one.
TEST_F(LoaderOnDisk, AnInactiveDiskOptionIsMergedAsWell) {
  InstallLoader();
  Bytes Inactive = DiskOption;
  Inactive[0] = 0;  // attributes 0
  Sim.Variables().Put(u"Boot0000", gEfiGlobalVariableGuid, 7, Inactive);

  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{1});
  EXPECT_TRUE(OptionBytes(0).empty());
  EXPECT_EQ(Backup(1), Inactive);
}

TEST_F(LoaderOnDisk, AManagedDiskOptionSurvivesInsteadAndTakesTheLoader) {
  InstallLoader();
  // The disk's option, now under the platform's maintenance.
  Bytes Image = DiskOption;
  UINT32 Flags = BOOT_DEVICE_CLASS_FIXED | BOOT_FLAG_MANAGED;
  std::memcpy(Image.data() + Image.size() - 8, &Flags, 4);
  Sim.Variables().Put(u"Boot0000", gEfiGlobalVariableGuid, 7, Image);

  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{0});
  EXPECT_TRUE(OptionBytes(1).empty());
  StoredOption Survivor = Loader;
  Survivor.Flags = Flags | BOOT_FLAG_MERGED;
  EXPECT_EQ(Option(0), Survivor);
  EXPECT_EQ(Backup(0), Image);
}

// The disk is reformatted: the loader's partition is gone, but the disk
// its backup names is there, so the disk's option comes back.
TEST_F(LoaderOnDisk, ReformattedDiskBringsTheBackupBack) {
  InstallLoader();
  Start();
  Refresh();
  Disk->Data = DiskImage(0x0BADF00D);

  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{1});
  EXPECT_EQ(OptionBytes(1), DiskOption);
  EXPECT_FALSE(Backup(1));
  EXPECT_TRUE(OptionBytes(0).empty());
}

// The partition is there but no longer holds the loader: the option names
// nothing that can start, so it is handled as a disk that is gone, and the
// disk's option comes back from the backup.
TEST_F(LoaderOnDisk, APartitionWithoutTheLoaderFileBringsTheBackupBack) {
  InstallLoader();
  Start();
  Refresh();
  Disk->Volumes[1] = std::make_shared<sim::FileTree>();

  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{1});
  EXPECT_EQ(OptionBytes(1), DiskOption);
  EXPECT_FALSE(Backup(1));
}

// A backup the store fails to read decides nothing: the loader option and
// its backup stay, and the next refresh brings the disk's option back.
TEST_F(LoaderOnDisk, ABackupTheStoreFailsToReadDecidesNothing) {
  InstallLoader();
  Start();
  Refresh();
  Bytes Saved = *Backup(1);
  Bytes Merged = OptionBytes(1);
  Disk->Data = DiskImage(0x0BADF00D);
  Sim.Variables().FailGet(u"Boot00000001", EFI_DEVICE_ERROR, 1);

  Start();
  Refresh();
  EXPECT_EQ(Backup(1), Saved);
  EXPECT_EQ(OptionBytes(1), Merged);
  Start();
  Refresh();
  EXPECT_EQ(OptionBytes(1), DiskOption);
  EXPECT_FALSE(Backup(1));
}

// The backup names the disk under a description the disk no longer has: it
// stands for no device present, so the loader option and its backup go and
// the disk gets an option of its own.
TEST_F(LoaderOnDisk, AReformattedDiskWhoseBackupHasAnotherNameIsNotRestored) {
  InstallLoader();
  Start();
  Refresh();
  const Bytes DiskPath = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(0)});
  Sim.Variables().Put(u"Boot00000001", gPlatformVendorGuid, 7,
                      LoadOptionImage(1, u"Another disk", DiskPath, EnumeratedMark(), BOOT_DEVICE_CLASS_FIXED));
  Disk->Data = DiskImage(0x0BADF00D);

  Start();
  Refresh();
  EXPECT_FALSE(Backup(1));
  std::vector<UINT16> Order = BootOrder();
  ASSERT_EQ(Order.size(), 1u);
  EXPECT_NE(Option(Order[0])->Description, u"Another disk");
  EXPECT_NE(Option(Order[0])->Description, u"ubuntu");
}

TEST_F(LoaderOnDisk, RemovedDiskDeletesTheLoaderOptionAndItsBackup) {
  InstallLoader();
  Start();
  Refresh();
  UnplugDiskKeepingAnotherDevice();

  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{0}) << "the other device's new option";
  EXPECT_TRUE(OptionBytes(1).empty());
  EXPECT_FALSE(Backup(1));
}

TEST_F(LoaderOnDisk, RemovedDiskRestoresAManagedBackup) {
  InstallLoader();
  Start();
  Refresh();
  Bytes Managed = *Backup(1);
  UINT32 Flags = BOOT_DEVICE_CLASS_FIXED | BOOT_FLAG_MANAGED;
  std::memcpy(Managed.data() + Managed.size() - 8, &Flags, 4);
  Sim.Variables().Put(u"Boot00000001", gPlatformVendorGuid, 7, Managed);
  UnplugDiskKeepingAnotherDevice();

  Start();
  Refresh();
  EXPECT_EQ(OptionBytes(1), Managed);
  EXPECT_FALSE(Backup(1));
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{1, 0}));
}

// The restore write failing ends the option's handling: the backup stays.
TEST_F(LoaderOnDisk, AFailedRestoreKeepsTheBackup) {
  InstallLoader();
  Start();
  Refresh();
  Bytes Saved = *Backup(1);
  Disk->Data = DiskImage(0x0BADF00D);
  Sim.Variables().FailSet(u"Boot0001", EFI_WRITE_PROTECTED);

  Start();
  Refresh();
  EXPECT_EQ(Backup(1), Saved);
  StoredOption Merged = Loader;
  Merged.Flags = BOOT_FLAG_MERGED;
  EXPECT_EQ(Option(1), Merged);
}

// The installer's option came before the disk had one of its own: it
// covers the disk. When the disk is reformatted the loader option goes
// (no backup), and the same refresh gives the disk its option.
TEST_F(LoaderOnDisk, ADeletedLoaderOptionLeavesItsDiskAnOptionOfItsOwn) {
  Start();
  Loader = {1, u"ubuntu", "", {}, 0};
  PutOption(1, Loader, LoaderShortForm());
  PutBootOrder({1});
  Start();
  Refresh();
  ASSERT_EQ(BootOrder(), std::vector<UINT16>{1});
  Disk->Data = DiskImage(0x0BADF00D);

  Start();
  Refresh();
  EXPECT_TRUE(OptionBytes(1).empty());
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{0});
  EXPECT_FALSE(OptionBytes(0).empty());
}

// BootNext names the loader option, so the stored options list it twice:
// the refresh decides it once, and the second listing changes nothing.
TEST_F(LoaderOnDisk, BootNextNamingTheLoaderMergesItOnce) {
  InstallLoader();
  Sim.Variables().Put(u"BootNext", gEfiGlobalVariableGuid, 7, {1, 0});
  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{1});
  StoredOption Merged = Loader;
  Merged.Flags = BOOT_FLAG_MERGED;
  EXPECT_EQ(Option(1), Merged);
  EXPECT_EQ(Backup(1), DiskOption);
}

TEST_F(LoaderOnDisk, BootNextNamingTheLoaderOfAReformattedDiskRestoresItOnce) {
  InstallLoader();
  Start();
  Refresh();
  Disk->Data = DiskImage(0x0BADF00D);
  Sim.Variables().Put(u"BootNext", gEfiGlobalVariableGuid, 7, {1, 0});
  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{1});
  EXPECT_EQ(OptionBytes(1), DiskOption);
  EXPECT_FALSE(Backup(1));
}

// The disk is there, but memory runs out somewhere in the refresh: at no
// allocation may the loader option or its backup change or go, nor the
// option leave BootOrder. (A handle list the firmware could not allocate may still
// bring a second option for the disk: nothing is lost by it.)
TEST_F(LoaderOnDisk, AnAllocationFailingInTheRefreshDeletesNothing) {
  InstallLoader();
  Start();
  Refresh();
  const Bytes Merged = OptionBytes(1);
  const Bytes Saved = *Backup(1);
  for (uint64_t Failing = 1;; Failing++) {
    SCOPED_TRACE("allocation #" + std::to_string(Failing) + " of the refresh failing");
    Sim.Variables().Put(u"Boot0001", gEfiGlobalVariableGuid, 7, Merged);
    Sim.Variables().Put(u"Boot00000001", gPlatformVendorGuid, 7, Saved);
    PutBootOrder({1});
    Start();
    uint64_t Injected = Sim.Pool().Statistics().FailedInjected;
    Sim.Pool().FailAllocation(Sim.Pool().Attempts() + Failing);
    Refresh();
    Sim.Pool().FailAllocation(0);
    if (Sim.Pool().Statistics().FailedInjected == Injected) {
      EXPECT_GT(Failing, 20u);
      break;
    }
    EXPECT_EQ(OptionBytes(1), Merged) << "the loader option is replaced";
    EXPECT_EQ(Backup(1), Saved);
    std::vector<UINT16> Order = BootOrder();
    EXPECT_NE(std::find(Order.begin(), Order.end(), 1), Order.end());
  }
}

}  // namespace
}  // namespace refresh_test

namespace refresh_test {
namespace {

void StartAndRefresh(sim::Machine &M) {
  M.Boot();
  M.RunEntryPoint(ManageabilityEntryPoint);
  M.Run([] {
    ConnectAllControllers();
    RefreshBootOptions();
  });
}

// Two refreshes (the first creates the disk's option, the second merges
// the loader into it), with every allocation failing in turn: nothing is
// left behind, whatever was stored.
TEST(RefreshAllocations, EachFailingAllocationLeavesNoLeak) {
  uint64_t Allocations = sim::ForEachFailingAllocation([](sim::Machine &M) {
    M.Add<sim::BootManagerHooks>().ReservedDescriptions = {std::nullopt, std::u16string(u"Reserved")};
    M.OnBoot([](sim::Machine &B) { B.InstallProtocol(nullptr, gFullBootPathMarkerGuid, nullptr); });
    M.Add<sim::StorageDrivers>();
    auto &Sata = M.Add<sim::StorageController>(sim::SataControllerFunction());
    auto Disk = std::make_shared<sim::Medium>();
    Disk->Data = DiskImage(DISK_SIGNATURE);
    auto Tree = std::make_shared<sim::FileTree>();
    Tree->AddFile(LOADER, Bytes(600, 0x90));
    Disk->Volumes[1] = Tree;
    Sata.Attach("disk", Disk);
    M.Add<sim::BootDevice>(sim::BootDeviceSpec{
        .Name = "ram disk", .Path = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x1F, 5)}), .FileSystem = true});
    StartAndRefresh(M);
    M.Variables().Put(u"Boot0009", gEfiGlobalVariableGuid, 7,
                      LoadOptionImage(1, u"ubuntu", LoaderShortForm(), {}, std::nullopt));
    Bytes Order = M.Variables().Find(u"BootOrder", gEfiGlobalVariableGuid).value_or(sim::Variable{}).Data;
    Order.insert(Order.end(), {9, 0});
    M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, Order);
    StartAndRefresh(M);
  });
  EXPECT_GT(Allocations, 50u);
}

}  // namespace
}  // namespace refresh_test

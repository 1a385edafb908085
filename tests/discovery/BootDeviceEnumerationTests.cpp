/** @file
  Enumeration of the boot devices present: the order of the groups
  (removable block devices, fixed ones, file systems without a block
  device, network devices), the device classes, what is left out
  (partitions, filtered devices, network devices unless enabled), the
  platform's filter and its sticky decision, and allocation failures.
**/
#include "support/BootDeviceBoard.h"

#include "core/DriverGuids.h"
#include "sim/devices/UsbHostController.h"
#include "entry/ManageabilityEntry.h"

using board::Bytes;
using board::PciPath;

namespace {

class Enumeration : public BootDeviceBoard {
 protected:
  void EnableNetworkBoot(uint8_t Value) { Sim.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {Value, 0, 0}); }
};

// Handles are made in the order NVMe, SATA, USB stick; the stick still
// comes first and the SATA disk before the NVMe disk follows the handle
// buffer within the fixed group.
TEST_F(Enumeration, RemovableUsbStickThenSataDiskThenNvmeDisk) {
  auto &Sata = AddDevice(board::SataDisk(0, "ST1000LM035-1RK172"));
  auto &Nvme = Sim.Add<sim::NvmeControllerStandIn>(
      0x1D, 0, std::vector<sim::NvmeControllerStandIn::Namespace>{{1, u"S4EWNX0R123456      -Samsung SSD 970 EVO"}});
  auto &Stick = AddDevice(board::UsbStick(3, board::UsbStrings(u"SanDisk", u"Cruzer Blade", u"4C530001")));
  Start();
  std::vector<Listed> Expected = {
      {u"SanDisk Cruzer Blade 4C530001", PathText(Stick.Handle()), BOOT_DEVICE_CLASS_REMOVABLE},
      {u"ST1000LM035-1RK172 ", PathText(Sata.Handle()), BOOT_DEVICE_CLASS_FIXED},
      {u"Samsung SSD 970 EVO-S4EWNX0R123456", PathText(Nvme.NamespaceHandle(0)), BOOT_DEVICE_CLASS_FIXED},
  };
  EXPECT_EQ(Enumerate(), Expected);
}

TEST_F(Enumeration, CdromIsListedBeforeEveryFixedDiskEvenWhenItsHandleComesLater) {
  auto &Disk = AddDevice(board::SataDisk(0, "Fixed Disk"));
  auto &Cdrom = AddDevice(board::SataDisk(1, "HL-DT-ST DVD", true));
  Start();
  std::vector<Listed> Expected = {
      {u"HL-DT-ST DVD ", PathText(Cdrom.Handle()), BOOT_DEVICE_CLASS_REMOVABLE},
      {u"Fixed Disk ", PathText(Disk.Handle()), BOOT_DEVICE_CLASS_FIXED},
  };
  EXPECT_EQ(Enumerate(), Expected);
}

// The partition and its file system are one handle with Block I/O: the
// whole disk alone gets an entry. A file system with no block device below
// it gets the generic text.
TEST_F(Enumeration, PartitionsAreLeftOutAndBlocklessFileSystemsListedLast) {
  auto &Disk = AddDevice(board::SataDisk(0, "Disk"));
  AddDevice({.Name = "esp",
             .Path = PciPath(0x17, 0, {sim::SataNode(0), sim::HardDriveNode(1)}),
             .RemovableMedia = false,
             .Partition = true,
             .FileSystem = true});
  auto &Ramdisk = AddDevice({.Name = "fv file system", .Path = PciPath(0x1F, 5), .FileSystem = true});
  Start();
  std::vector<Listed> Expected = {
      {u"Disk ", PathText(Disk.Handle()), BOOT_DEVICE_CLASS_FIXED},
      {u"UEFI Non-Block Boot Device", PathText(Ramdisk.Handle()), 0},
  };
  EXPECT_EQ(Enumerate(), Expected);
}

TEST_F(Enumeration, NothingFoundGivesNullAndZero) {
  Start();
  UINTN Count = 7;
  EXPECT_EQ(EnumerateBootDevices(&Count), nullptr);
  EXPECT_EQ(Count, 0u);
}

TEST_F(Enumeration, NetworkDevicesComeLastWithTheAdapterName) {
  EnableNetworkBoot(1);
  auto &Adapter = Sim.Add<sim::NetworkAdapterStandIn>(0x1F, 6, u"Intel(R) Ethernet Connection I219-LM");
  auto &Fs = AddDevice({.Name = "fs", .Path = PciPath(0x1F, 5), .FileSystem = true});
  auto &Disk = AddDevice(board::SataDisk(0, "Disk"));
  Start();
  std::vector<Listed> Expected = {
      {u"Disk ", PathText(Disk.Handle()), BOOT_DEVICE_CLASS_FIXED},
      {u"UEFI Non-Block Boot Device", PathText(Fs.Handle()), 0},
      {u"IPV4 Network - Intel(R) Ethernet Connection I219-LM", PathText(Adapter.Ipv4Handle()), 0},
  };
  EXPECT_EQ(Enumerate(), Expected);
}

TEST_F(Enumeration, NetworkDeviceWhoseDriverHasNoNameIsNamedByItsType) {
  EnableNetworkBoot(1);
  auto &Adapter = Sim.Add<sim::NetworkAdapterStandIn>(0x1F, 6, u"unused", sim::ComponentNames::None);
  Start();
  std::vector<Listed> Expected = {{u"IPV4 Network", PathText(Adapter.Ipv4Handle()), 0}};
  EXPECT_EQ(Enumerate(), Expected);
}

// The text is cut to what the 200-byte buffer holds: 99 characters.
TEST_F(Enumeration, LongNetworkNamesAreCutToTheDescriptionBuffer) {
  EnableNetworkBoot(1);
  Sim.Add<sim::NetworkAdapterStandIn>(0x1F, 6, std::u16string(150, u'n'));
  Start();
  std::vector<Listed> Listed = Enumerate();
  ASSERT_EQ(Listed.size(), 1u);
  EXPECT_EQ(Listed[0].Description, u"IPV4 Network - " + std::u16string(99 - 15, u'n'));
}

struct NetworkSetting {
  const char *Case;
  std::optional<Bytes> QvBootOptions;
};

class NetworkSettings : public Enumeration, public testing::WithParamInterface<NetworkSetting> {};

TEST_P(NetworkSettings, LeaveNetworkDevicesOut) {
  if (GetParam().QvBootOptions) {
    Sim.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, *GetParam().QvBootOptions);
  }
  Sim.Add<sim::NetworkAdapterStandIn>(0x1F, 6, u"Intel(R) Ethernet");
  Start();
  EXPECT_FALSE(IsNetworkBootEnabled());
  EXPECT_TRUE(Enumerate().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkSettings,
                         testing::Values(NetworkSetting{"Absent", std::nullopt}, NetworkSetting{"Two", Bytes{2}},
                                         NetworkSetting{"Zero", Bytes{0, 1}}, NetworkSetting{"Empty", Bytes{}}),
                         [](const testing::TestParamInfo<NetworkSetting> &Info) { return Info.param.Case; });

// The stick and the disk as the platform's USB and storage drivers publish
// them once connected: the stick named from its own strings, the disk from
// the IDENTIFY data its controller's driver reports.
TEST_F(Enumeration, DevicesOfTheConnectedStorageStacksAreNamedFromTheirOwnData) {
  Sim.Add<sim::StorageDrivers>();
  auto &Xhci = Sim.Add<sim::UsbHostController>(sim::XhciFunction("USB controller", 0x14, 0));
  sim::UsbFunction Stick = sim::UsbFunction::Make("stick", 2, 0x0781, 0x5567, 0, 0x08, 0x06, 0x50, u"4C530001");
  Stick.Device.StrManufacturer = 1;
  Stick.Device.StrProduct = 2;
  Stick.Strings[{0x0409, 1}] = u"SanDisk";
  Stick.Strings[{0x0409, 2}] = u"Cruzer Blade";
  Stick.Disk = std::make_shared<sim::Medium>();
  Stick.Disk->Data.assign(64 * 512, 0);
  Stick.Disk->Removable = true;
  Xhci.Plug(std::move(Stick));
  auto &Ahci = Sim.Add<sim::StorageController>(sim::PciFunction{"SATA controller", 0x17, 0, 0x8086, 0xA352, 1, 6, 1});
  auto Disk = std::make_shared<sim::Medium>();
  Disk->Data.assign(64 * 512, 0);
  Ahci.Attach("disk", Disk);
  Start();
  for (EFI_HANDLE Handle : Sim.Handles().Handles()) {
    gBS->ConnectController(Handle, nullptr, nullptr, TRUE);
  }
  EFI_HANDLE DiskHandle = Sim.Handles().FindByDevicePath(PciPath(0x17, 0, {sim::SataNode(0)}));
  ASSERT_NE(DiskHandle, nullptr);
  sim::InstallDiskInfo(Sim, DiskHandle, {gEfiDiskInfoAhciInterfaceGuid, sim::AtaIdentifyData("WDC WD10EZEX-08WN4A0")});
  std::vector<Listed> Expected = {
      {u"SanDisk Cruzer Blade 4C530001", PathText(Sim.Handles().FindByDevicePath(PciPath(0x14, 0, {sim::UsbNode(2, 0)}))),
       BOOT_DEVICE_CLASS_REMOVABLE},
      {u"WDC WD10EZEX-08WN4A0 ", PathText(DiskHandle), BOOT_DEVICE_CLASS_FIXED},
  };
  EXPECT_EQ(Enumerate(), Expected);
}

// ----- The platform's boot device filter -----

class FilteredEnumeration : public Enumeration {
 protected:
  sim::BootDeviceFilterStandIn &Filter = Sim.Add<sim::BootDeviceFilterStandIn>();
  std::vector<std::u16string> Descriptions() {
    std::vector<std::u16string> Out;
    for (const Listed &Entry : Enumerate()) {
      Out.push_back(Entry.Description);
    }
    return Out;
  }
};

TEST_F(FilteredEnumeration, ExcludedDeviceIsLeftOutAndErrorsDecideNothing) {
  Bytes Excluded = board::SataDisk(1, "").Path;
  Bytes Undecided = board::SataDisk(2, "").Path;
  Filter.Decide = [&](const Bytes &Path, BOOLEAN *Include) -> EFI_STATUS {
    if (Path == Undecided) {
      *Include = FALSE;  // written, but the status says no decision
      return EFI_NOT_READY;
    }
    *Include = Path != Excluded;
    return EFI_SUCCESS;
  };
  AddDevice(board::SataDisk(0, "Kept"));
  AddDevice(board::SataDisk(1, "Excluded"));
  AddDevice(board::SataDisk(2, "Undecided"));
  EnableNetworkBoot(1);
  Sim.Add<sim::NetworkAdapterStandIn>(0x1F, 6, u"NIC");
  Start();
  EXPECT_EQ(Descriptions(), (std::vector<std::u16string>{u"Kept ", u"Undecided ", u"IPV4 Network - NIC"}));
  EXPECT_EQ(Filter.Calls.size(), 4u);
}

// A filter that answers SUCCESS without writing the flag repeats its last
// decision: TRUE before it has decided anything.
TEST_F(FilteredEnumeration, SuccessWithoutADecisionRepeatsTheLastOne) {
  Bytes Excluded = board::SataDisk(1, "").Path;
  Filter.Decide = [&](const Bytes &Path, BOOLEAN *Include) -> EFI_STATUS {
    if (Path == Excluded) {
      *Include = FALSE;
    }
    return EFI_SUCCESS;
  };
  AddDevice(board::SataDisk(0, "First"));
  AddDevice(board::SataDisk(1, "Excluded"));
  AddDevice(board::SataDisk(2, "After"));
  Start();
  EXPECT_EQ(Descriptions(), std::vector<std::u16string>{u"First "});
  std::vector<BOOLEAN> FlagsIn;
  for (const auto &Call : Filter.Calls) {
    FlagsIn.push_back(Call.second);
  }
  EXPECT_EQ(FlagsIn, (std::vector<BOOLEAN>{TRUE, TRUE, FALSE}));
}

// ----- Allocation failures -----

// Every allocation of an enumeration failing in turn: whatever is
// returned is freed whole, and nothing else is left behind.
TEST(EnumerationAllocations, EachFailingAllocationLeavesNoLeak) {
  uint64_t Allocations = sim::ForEachFailingAllocation([](sim::Machine &M) {
    M.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1});
    M.Add<sim::BootDevice>(board::UsbStick(3, board::UsbStrings(u"SanDisk", u"Cruzer", u"1")));
    M.Add<sim::BootDevice>(board::SataDisk(0, "Disk"));
    M.Add<sim::NvmeControllerStandIn>(0x1D, 0, std::vector<sim::NvmeControllerStandIn::Namespace>{{1, u"SN-Model"}});
    M.Add<sim::BootDevice>(sim::BootDeviceSpec{.Name = "fs", .Path = PciPath(0x1F, 5), .FileSystem = true});
    M.Add<sim::NetworkAdapterStandIn>(0x1F, 6, u"NIC");
    M.Boot();
    M.RunEntryPoint(ManageabilityEntryPoint);
    M.Run([] {
      UINTN Count = 0;
      BOOT_ENTRY *Entries = EnumerateBootDevices(&Count);
      if (Entries != nullptr) {
        FreeBootEntryArray(Entries, Count);
      }
    });
  });
  EXPECT_GT(Allocations, 20u);
}

}  // namespace

/** @file
  The legacy option refresh on one machine over several boots: options for
  the usable BBS entries, devices that move, vanish or change their text,
  managed options with and without a backup, and the edit of
  QV_LegacyBootOrder that keeps the order of the other entries.
**/
#include "LegacyBoard.h"
#include "core/DriverState.h"
#include "legacy/LegacyOptionSync.h"
#include "entry/ManageabilityEntry.h"
#include "me/MeInterfaces.h"
#include "refresh/BootOptionRefresh.h"
#include "support/OptionVariableNames.h"

namespace legacy_test {
namespace {

constexpr UINT32 kManaged = 0x1;
constexpr UINT32 kPinned = 0x2;

class LegacyRefresh : public LegacyBoard {
 protected:
  // Boots the machine again with the table as it now is and refreshes.
  void RefreshAtNextBoot() {
    StartDriver();
    Refresh();
  }
  // Sets platform flags on stored option Number.
  void SetFlags(UINT16 Number, UINT32 Flags, UINT32 Attributes = 1) {
    StoredOption Stored = Option(Number);
    Stored.Flags = (Stored.Flags & ~0x3u) | Flags;
    Stored.Attributes = Attributes;
    PutOption(Number, Stored);
  }
};

TEST_F(LegacyRefresh, AnOptionForEveryUsableEntryAppendedOnceToBootOrder) {
  sim::BbsEntry Zero = SataEntry(0, "Disk Zero");
  sim::BbsEntry Two = SataEntry(2, "Disk Two");
  Two.BootPriority = 3;
  sim::BbsEntry Lowest = NvmeEntry(1, "Lowest");
  Lowest.BootPriority = 0xFFFD;
  sim::BbsEntry Ignored = NvmeEntry(2, "Ignored");
  Ignored.BootPriority = 0xFFFF;
  Bios->AddEntry(Zero);
  Bios->AddEntry(Two);
  Bios->AddEntry(Lowest);
  Bios->AddEntry(Ignored);
  Bios->AddEntry(SataEntry(1, "DVD Drive", 3));
  PadTo(22);
  Bios->AddEntry(NetworkEntry("Intel Boot Agent"));
  PutOption(0, {1, u"UEFI loader", SataDiskPath(0), {}, 0});
  PutBootOrder({0});

  RefreshAtNextBoot();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1, 2, 3, 4}));
  EXPECT_EQ(LegacyOptions(), (std::vector<std::pair<UINT16, std::u16string>>{
                                 {1, u"Disk Zero"}, {2, u"Disk Two"}, {3, u"DVD Drive"}, {4, u"Intel Boot Agent"}}));
  EXPECT_EQ(Option(3).Flags & 0x7F8, 0x008u) << "a CD drive is removable media";
  EXPECT_EQ(Option(4).OptionalData, (Bytes{22, 0}));
  // The SATA, NVMe and network controllers were asked about their ROMs
  // without wanting the image.
  ASSERT_FALSE(Bios->CheckPciRomCalls.empty());
  for (const sim::RomCall &Call : Bios->CheckPciRomCalls) {
    EXPECT_FALSE(Call.RomImageAsked || Call.RomSizeAsked);
    EXPECT_TRUE(Call.FlagsGiven);
  }

  const uint64_t Writes = Sim.Variables().NonVolatileWritesOf(u"Boot0001");
  RefreshAtNextBoot();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(OptionExists(5));
  EXPECT_EQ(Sim.Variables().NonVolatileWritesOf(u"Boot0001"), Writes);
}

TEST_F(LegacyRefresh, AnUnmanagedDiskMovingToAnotherIndexKeepsItsNumberUntilItIsGone) {
  PadTo(5);
  Bios->AddEntry(SataEntry(2, "Disk Two"));
  PadTo(22);
  Bios->AddEntry(NetworkEntry("Intel Boot Agent"));
  RefreshAtNextBoot();
  ASSERT_EQ(BootOrder(), (std::vector<UINT16>{0, 1}));
  ASSERT_EQ(Option(0).OptionalData, (Bytes{5, 0}));

  std::swap(Bios->Entries[5], Bios->Entries[6]);
  RefreshAtNextBoot();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1}));
  EXPECT_EQ(Option(0).Description, u"Disk Two");
  EXPECT_EQ(Option(0).OptionalData, (Bytes{6, 0}));

  Bios->Entries[6].BootPriority = 0xFFFF;
  RefreshAtNextBoot();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{1}));
  EXPECT_FALSE(OptionExists(0));
}

TEST_F(LegacyRefresh, AnOptionBeyondTheTableIsDeletedWithItsPlatformListEntry) {
  PadTo(22);
  Bios->AddEntry(NetworkEntry("Intel Boot Agent"));
  PadTo(29);
  PutOption(7, {1, u"Old disk", LegacyPath(BbsNode(2, 0, "Old disk"), SataDiskPath(0)), {30, 0}, 0x10});
  PutBootOrder({7});
  Sim.Variables().Put(u"QV_LegacyBootOrder", kVendorGuid, 7, PlatformList({7}, {1}));
  RefreshAtNextBoot();
  EXPECT_FALSE(OptionExists(7));
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0}));
  Bytes List = VariableBytes(u"QV_LegacyBootOrder", kVendorGuid);
  ASSERT_EQ(List.size(), 104u);
  EXPECT_EQ(List[0], 0);
}

TEST_F(LegacyRefresh, DeletingAnOptionKeepsTheRelativeOrderOfTheLegacyList) {
  StartDriver();
  Sim.Variables().Put(u"QV_LegacyBootOrder", kVendorGuid, 7, PlatformList({5, 7, 9}, {2, 3, 1}));
  PutOption(7, {1, u"X", LegacyPath(BbsNode(2, 0, "X"), SataDiskPath(0)), {1, 0}, 0});
  std::vector<UINT16> Order = {9, 7, 5, 7};
  UINTN Size = Order.size() * 2;
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  Sim.Run([&] { Status = DeleteLegacyOption(7, Order.data(), &Size); });
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_FALSE(OptionExists(7));
  EXPECT_EQ(Size, 6u);
  EXPECT_EQ(std::vector<UINT16>(Order.begin(), Order.begin() + 3), (std::vector<UINT16>{9, 5, 7}));
  // The last slot keeps its stale number and flag; Count no longer covers it.
  Bytes Expected = PlatformList({5, 9, 9}, {2, 1, 0}, 2);
  EXPECT_EQ(VariableBytes(u"QV_LegacyBootOrder", kVendorGuid), Expected);

  // A shorter list, or one that does not name the option: only Boot#### goes.
  Bytes Short(60, 0);
  Short[0] = 1;
  Short[27] = 9;
  Sim.Variables().Put(u"QV_LegacyBootOrder", kVendorGuid, 7, Short);
  Sim.Run([&] { DeleteLegacyOption(9, Order.data(), &Size); });
  EXPECT_EQ(VariableBytes(u"QV_LegacyBootOrder", kVendorGuid), Short);
  EXPECT_EQ(Size, 4u);
}

TEST_F(LegacyRefresh, EachUnmanagedOptionIsJudgedAgainstItsEntry) {
  // Entries 9-16 (the table says 17 entries; an 18th lies beyond them);
  // options outside 1-8 are judged by the prune alone.
  PadTo(9);
  Bios->AddEntry(SataEntry(0, "Disk Zero"));  // 9: backs its option
  for (UINT16 Priority : {0xFFFC, 0xFFFF, 0xFFFD}) {  // 10, 11, 12
    sim::BbsEntry Marked = SataEntry(2, "Disk Two");
    Marked.BootPriority = Priority;
    Bios->AddEntry(Marked);
  }
  sim::BbsEntry NicAsDisk = NetworkEntry("NIC");
  NicAsDisk.DeviceType = 2;
  Bios->AddEntry(NicAsDisk);                  // 13: the option's node says network
  Bios->AddEntry(SataEntry(0, "Disk Zero"));  // 14: the option was renamed
  Bios->AddEntry(SataEntry(2, "Disk Two"));   // 15: the option names port 0
  Bios->AddEntry(SataEntry(5, "No Disk"));    // 16: no disk on port 5 now
  Bios->AddEntry(SataEntry(0, "Disk Zero"));  // 17: beyond the count
  Bios->ReportedCount = 17;
  Bytes UsbTail = PciPath(0x17);  // what entry 17 would give: the controller and USB(0xFF,0xFF)
  const Bytes Usb = {0x03, 0x05, 6, 0, 0xFF, 0xFF};
  UsbTail.insert(UsbTail.end() - 4, Usb.begin(), Usb.end());
  struct Row {
    const char *Name;
    UINT16 Index;
    std::string Text;
    UINT16 NodeType;
    Bytes DevicePath;
    bool Stays;
  };
  const Row Rows[] = {
      {"the entry's own option", 9, "Disk Zero", 2, SataDiskPath(0), true},
      {"entry not to be booted from", 10, "Disk Two", 2, SataDiskPath(2), false},
      {"entry ignored", 11, "Disk Two", 2, SataDiskPath(2), false},
      {"entry of the lowest priority", 12, "Disk Two", 2, SataDiskPath(2), true},
      {"another device type", 13, "NIC", 6, PciPath(0x19), false},
      {"another device path", 15, "Disk Two", 2, SataDiskPath(0), false},
      {"an entry whose option cannot be built now", 16, "No Disk", 2, SataDiskPath(5), true},
      {"an index equal to the BBS count", 17, "Disk Zero", 2, UsbTail, false},
  };
  std::vector<UINT16> Order;
  std::vector<UINT16> Kept;
  for (const Row &R : Rows) {
    UINT16 Number = static_cast<UINT16>(0x20 + R.Index);
    PutOption(Number, {1, sim::Utf16(R.Text), LegacyPath(BbsNode(R.NodeType, 0, R.Text), R.DevicePath),
                       {static_cast<UINT8>(R.Index), 0}, 0x10});
    Order.push_back(Number);
    if (R.Stays) {
      Kept.push_back(Number);
    }
  }
  // Renamed: the node still carries the entry's text, the description not.
  PutOption(0x2E, {1, u"Renamed", LegacyPath(BbsNode(2, 0, "Disk Zero"), SataDiskPath(0)), {14, 0}, 0x10});
  Order.push_back(0x2E);
  // A number without its Boot####, one whose Boot#### is no load option, and
  // a UEFI option.
  Sim.Variables().Put(u"Boot0041", gEfiGlobalVariableGuid, 7, {1, 0, 0});
  PutOption(0x42, {1, u"UEFI loader", SataDiskPath(0), {}, 0});
  for (UINT16 Number : {0x40, 0x41, 0x42}) {
    Order.push_back(Number);
  }
  Kept.push_back(0x42);
  PutBootOrder(Order);
  Sim.Variables().Put(u"QV_LegacyBootOrder", kVendorGuid, 7, PlatformList({0x31, 0x40, 0x41}, {3, 2, 1}));

  RefreshAtNextBoot();
  std::vector<UINT16> After = BootOrder();
  ASSERT_GE(After.size(), Kept.size());
  EXPECT_EQ(std::vector<UINT16>(After.begin(), After.begin() + Kept.size()), Kept);
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    EXPECT_EQ(OptionExists(static_cast<UINT16>(0x20 + R.Index)), R.Stays);
  }
  EXPECT_FALSE(OptionExists(0x2E)) << "a renamed option";
  // The prune leaves an image that is no load option alone (loading the
  // options afterwards takes its number out of BootOrder); the number
  // without its Boot#### leaves the legacy list with the option beyond the
  // table.
  EXPECT_TRUE(OptionExists(0x41));
  EXPECT_EQ(VariableBytes(u"QV_LegacyBootOrder", kVendorGuid), PlatformList({0x41, 0x41, 0x41}, {1, 0, 0}, 1));
}

TEST_F(LegacyRefresh, OnlyTheRootBridgeAndTheDevicesWithALegacyRomAreConnected) {
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  StartDriver();
  Sim.Trace().Clear();
  Refresh();
  // Not the USB host controller: the legacy BIOS has no ROM for it.
  EXPECT_EQ(Sim.Trace().ArgumentsOf("ConnectController"),
            (std::vector<std::string>{"PciRoot(0x0)", "SATA controller", "NVMe controller", "network controller"}));
}

TEST_F(LegacyRefresh, AManagedActiveOptionWhoseDeviceIsGoneComesBackFromItsBackup) {
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  Bios->AddEntry(SataEntry(2, "Disk Two"));
  RefreshAtNextBoot();
  ASSERT_EQ(BootOrder(), (std::vector<UINT16>{0, 1}));
  SetFlags(1, kManaged);
  StoredOption Backup = Option(1);
  Backup.Description = u"Disk Two (saved)";
  Sim.Variables().Put(BootBackupName(1), kVendorGuid, 7, OptionImage(Backup));

  Bios->Entries[1].BootPriority = 0xFFFF;
  RefreshAtNextBoot();
  EXPECT_EQ(VariableBytes(u"Boot0001", gEfiGlobalVariableGuid), OptionImage(Backup));
  EXPECT_FALSE(Sim.Variables().Exists(BootBackupName(1), kVendorGuid));
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1}));
}

TEST_F(LegacyRefresh, AManagedInactiveOptionWhoseDeviceIsGoneIsDeleted) {
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  Bios->AddEntry(SataEntry(2, "Disk Two"));
  RefreshAtNextBoot();
  SetFlags(1, kManaged, 0);
  Sim.Variables().Put(u"QV_LegacyBootOrder", kVendorGuid, 7, PlatformList({0, 1}, {2, 1}));
  Bios->Entries[1].BootPriority = 0xFFFF;
  RefreshAtNextBoot();
  EXPECT_FALSE(OptionExists(1));
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0}));
  EXPECT_EQ(VariableBytes(u"QV_LegacyBootOrder", kVendorGuid), PlatformList({0, 1}, {1, 0}, 1));
}

TEST_F(LegacyRefresh, ANetworkDeviceWithANewTextKeepsItsOptionManagedOrNot) {
  PadTo(22);
  Bios->AddEntry(NetworkEntry("Intel Boot Agent GE"));
  Bios->AddEntry(NetworkEntry("Realtek PXE"));
  RefreshAtNextBoot();
  ASSERT_EQ(BootOrder(), (std::vector<UINT16>{0, 1}));
  SetFlags(0, kManaged);
  SetFlags(1, 0);

  SetMfg(Bios->Entries[22], "Intel Boot Agent GE v1.5");
  SetMfg(Bios->Entries[23], "Realtek PXE B02");
  Bios->Entries[23].StatusFlags = 0x0004;
  RefreshAtNextBoot();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1}));
  EXPECT_EQ(Option(0).Description, u"Intel Boot Agent GE v1.5");
  EXPECT_EQ(Option(1).Description, u"Realtek PXE B02");
  Bytes Path = Option(1).Path;
  EXPECT_EQ(Bytes(Path.begin(), Path.begin() + 24), BbsNode(6, 4, "Realtek PXE B02"));
  EXPECT_EQ(Option(0).Flags & 0x3, kManaged);
}

// The network option first in BootOrder stays first when its text changes.
TEST_F(LegacyRefresh, ANetworkOptionWithANewTextKeepsItsPlace) {
  PadTo(22);
  Bios->AddEntry(NetworkEntry("Realtek PXE"));
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  RefreshAtNextBoot();
  ASSERT_EQ(BootOrder(), (std::vector<UINT16>{0, 1}));
  SetMfg(Bios->Entries[22], "Realtek PXE B02");
  RefreshAtNextBoot();
  EXPECT_EQ(LegacyOptions(),
            (std::vector<std::pair<UINT16, std::u16string>>{{0, u"Realtek PXE B02"}, {1, u"Disk Zero"}}));
}

TEST_F(LegacyRefresh, AnUnmanagedDiskWithANewTextIsReplacedAtTheEnd) {
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  Bios->AddEntry(SataEntry(2, "Disk Two"));
  RefreshAtNextBoot();
  SetMfg(Bios->Entries[0], "Disk Zero Rev B");
  RefreshAtNextBoot();
  // The old option's number was freed and is the lowest free one again.
  EXPECT_EQ(LegacyOptions(), (std::vector<std::pair<UINT16, std::u16string>>{{1, u"Disk Two"}, {0, u"Disk Zero Rev B"}}));
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{1, 0}));
}

TEST_F(LegacyRefresh, AManagedActiveDiskWithoutBackupTakesTheNewTextAndGetsATwin) {
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  RefreshAtNextBoot();
  SetFlags(0, kManaged);
  SetMfg(Bios->Entries[0], "Disk Zero Rev B");
  RefreshAtNextBoot();
  EXPECT_EQ(LegacyOptions(),
            (std::vector<std::pair<UINT16, std::u16string>>{{0, u"Disk Zero Rev B"}, {1, u"Disk Zero Rev B"}}));
}

TEST_F(LegacyRefresh, AManagedOptionOfAnotherDeviceAtTheSameIndexKeepsItsText) {
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  PutOption(7, {1, u"Old disk", LegacyPath(BbsNode(2, 0, "Old disk"), SataDiskPath(2)), {0, 0}, 0x10 | kManaged});
  PutBootOrder({7});
  RefreshAtNextBoot();
  EXPECT_EQ(Option(7).Description, u"Old disk");
  EXPECT_EQ(Option(7).Path, LegacyPath(BbsNode(2, 0, "Old disk"), SataDiskPath(2)));
  EXPECT_EQ(LegacyOptions(), (std::vector<std::pair<UINT16, std::u16string>>{{7, u"Old disk"}, {0, u"Disk Zero"}}));
}

TEST_F(LegacyRefresh, AChangedStatusFlagIsTakenOverWithoutANewOption) {
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  RefreshAtNextBoot();
  Bios->Entries[0].StatusFlags = 0x0100;
  RefreshAtNextBoot();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0}));
  Bytes Path = Option(0).Path;
  EXPECT_EQ(Bytes(Path.begin(), Path.begin() + 18), BbsNode(2, 0x0100, "Disk Zero"));
}

TEST_F(LegacyRefresh, NetworkOptionsFollowTheirDeviceToAnotherIndex) {
  PadTo(21);
  Bios->AddEntry(NetworkEntry("Intel Boot Agent"));
  PadTo(29);
  RefreshAtNextBoot();
  SetFlags(0, kManaged | kPinned);
  // From the first network index to the last, and back into the range.
  for (auto [From, To] : {std::pair<size_t, size_t>{21, 28}, {28, 22}}) {
    std::swap(Bios->Entries[From], Bios->Entries[To]);
    RefreshAtNextBoot();
    EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0}));
    EXPECT_EQ(Option(0).OptionalData, (Bytes{static_cast<UINT8>(To), 0})) << From << " -> " << To;
  }
}

TEST_F(LegacyRefresh, OnlyUnmanagedDisksOfIndexes1To8FollowTheirTwin) {
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  PadTo(8);
  Bios->AddEntry(SataEntry(2, "Disk Two"));
  RefreshAtNextBoot();
  ASSERT_EQ(BootOrder(), (std::vector<UINT16>{0, 1}));
  // Disk Two moves from 8 to 0 and follows; Disk Zero moves from 0 to 1 and
  // gets a new option at the end.
  std::swap(Bios->Entries[0], Bios->Entries[8]);
  std::swap(Bios->Entries[8], Bios->Entries[1]);
  RefreshAtNextBoot();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{1, 0}));
  EXPECT_EQ(Option(1).Description, u"Disk Two");
  EXPECT_EQ(Option(1).OptionalData, (Bytes{0, 0}));
  EXPECT_EQ(Option(0).Description, u"Disk Zero");
  EXPECT_EQ(Option(0).OptionalData, (Bytes{1, 0}));
}

TEST_F(LegacyRefresh, APinnedManagedOptionStaysWhenItsDeviceIsGone) {
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  Bios->AddEntry(SataEntry(2, "Disk Two"));
  RefreshAtNextBoot();
  SetFlags(1, kManaged | kPinned, 0);
  Bios->Entries[1].BootPriority = 0xFFFF;
  RefreshAtNextBoot();
  EXPECT_TRUE(OptionExists(1));
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1}));
}

TEST_F(LegacyRefresh, WithoutTheTableNothingIsBuiltOrPruned) {
  PutOption(3, {1, u"Old disk", LegacyPath(BbsNode(2, 0, "Old disk"), SataDiskPath(0)), {30, 0}, 0});
  PutOption(4, {1, u"No index", LegacyPath(BbsNode(2, 0, "No index"), SataDiskPath(0)), {1}, 0});
  PutBootOrder({3, 4});
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  Bios->GetBbsInfoStatus = EFI_NOT_READY;
  RefreshAtNextBoot();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{3, 4}));
  EXPECT_TRUE(OptionExists(3));
  // With the table: the option beyond it goes, the one without an index
  // is not judged.
  Bios->GetBbsInfoStatus = EFI_SUCCESS;
  RefreshAtNextBoot();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{4, 0}));
}

TEST_F(LegacyRefresh, TheBootOptionRefreshEndsWithTheLegacyPass) {
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  Sim.OnBoot([](sim::Machine &M) { M.InstallProtocol(nullptr, gFullBootPathMarkerGuid, nullptr); });
  StartDriver();
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  Sim.Run([&] { Status = RefreshBootOptions(); });
  EXPECT_EQ(Status, EFI_SUCCESS);
  ASSERT_FALSE(LegacyOptions().empty());
  EXPECT_EQ(LegacyOptions().back().second, u"Disk Zero");
}

// A legacy BIOS whose entry 0 is the AHCI disk on port 0 (no strings),
// for the failing-allocation runs.
sim::LegacyBios &SmallLegacyBoard(sim::Machine &M) {
  auto &Bios = M.Add<sim::LegacyBios>();
  M.Add<sim::StorageDrivers>();
  auto &Sata = M.Add<sim::StorageController>(sim::SataControllerFunction());
  auto Disk = std::make_shared<sim::Medium>();
  Disk->Data.assign(64 * 512, 0);
  Sata.Attach("disk 0", Disk, sim::SataNode(0)).Info = sim::DiskInfoData{};
  Bios.CheckPciRomAnswers[{0x17, 0}] = {};
  sim::BbsEntry Entry;
  Entry.Device = 0x17;
  Entry.DeviceType = 2;
  Entry.Ibv1 = 0x10;
  Entry.Ibv2 = 0xFFFF;
  Bios.AddEntry(Entry);
  return Bios;
}

TEST(LegacyRefreshAllocations, EveryFailingAllocationLeavesNoLeak) {
  sim::ForEachFailingAllocation([](sim::Machine &M) {
    sim::LegacyBios &Bios = SmallLegacyBoard(M);
    sim::BbsEntry NoDisk = Bios.Entries[0];
    NoDisk.Ibv1 = 0x11;  // a port without a disk
    Bios.AddEntry(NoDisk);
    M.Variables().Put(u"Boot0005", gEfiGlobalVariableGuid, 7,
                      OptionImage({1, u"Old", LegacyPath(BbsNode(2, 0, "Old"), SataDiskPath(0)), {9, 0}, 0}));
    M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {5, 0});
    M.Boot();
    M.RunEntryPoint(ManageabilityEntryPoint);
    M.Run([] { return gDriverState.LegacyOptionRefresh(); });
  });
}

TEST(LegacyRefreshAllocations, NoFailingAllocationTakesABackedOptionOutOfBootOrder) {
  sim::ForEachFailingAllocation([](sim::Machine &M) {
    SmallLegacyBoard(M);
    // The very option entry 0 gives, and a UEFI option.
    M.Variables().Put(u"Boot0005", gEfiGlobalVariableGuid, 7,
                      OptionImage({1, u"Harddisk", LegacyPath(BbsNode(2, 0, "Harddisk"), SataDiskPath(0)), {0, 0},
                                   0x10}));
    M.Variables().Put(u"Boot0003", gEfiGlobalVariableGuid, 7, OptionImage({1, u"UEFI loader", SataDiskPath(0), {}, 0}));
    M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {3, 0, 5, 0});
    M.Boot();
    M.RunEntryPoint(ManageabilityEntryPoint);
    M.Run([] { return gDriverState.LegacyOptionRefresh(); });
    auto Order = M.Variables().Find(u"BootOrder", gEfiGlobalVariableGuid);
    ASSERT_TRUE(Order.has_value());
    ASSERT_GE(Order->Data.size(), 4u);
    EXPECT_EQ(Bytes(Order->Data.begin(), Order->Data.begin() + 4), (Bytes{3, 0, 5, 0}));
  });
}

// Two entries of the one disk (indexes 0 and 1) and their stored options,
// which the table backs, beside a UEFI option and an entry of the disk's
// controller: whatever single allocation or variable read fails in the
// refresh, no option is deleted and BootOrder still begins with all three.
// A device that could not be connected or looked up for lack of memory,
// or an option the store failed to read, is no stale option.
TEST(LegacyRefreshFailures, NoFailingAllocationOrReadTakesABackedOptionAway) {
  auto Scenario = [](sim::Machine &M, const std::function<void(sim::Machine &)> &Arm) {
    sim::LegacyBios &Bios = SmallLegacyBoard(M);
    Bios.AddEntry(Bios.Entries[0]);
    sim::BbsEntry Controller = Bios.Entries[0];
    Controller.Ibv1 = 0;  // named by its controller, which needs no connection
    Bios.AddEntry(Controller);
    for (UINT8 Index : {0, 1}) {
      M.Variables().Put(Index == 0 ? u"Boot0005" : u"Boot0006", gEfiGlobalVariableGuid, 7,
                        OptionImage({1, u"Harddisk", LegacyPath(BbsNode(2, 0, "Harddisk"), SataDiskPath(0)),
                                     {Index, 0}, 0x10}));
    }
    M.Variables().Put(u"Boot0003", gEfiGlobalVariableGuid, 7, OptionImage({1, u"UEFI loader", SataDiskPath(0), {}, 0}));
    M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {3, 0, 5, 0, 6, 0});
    M.Boot();
    M.RunEntryPoint(ManageabilityEntryPoint);
    Arm(M);
    M.Run([] { return gDriverState.LegacyOptionRefresh(); });
    auto Order = M.Variables().Find(u"BootOrder", gEfiGlobalVariableGuid);
    ASSERT_TRUE(Order.has_value());
    ASSERT_GE(Order->Data.size(), 6u);
    EXPECT_EQ(Bytes(Order->Data.begin(), Order->Data.begin() + 6), (Bytes{3, 0, 5, 0, 6, 0}));
    for (const char16_t *Name : {u"Boot0003", u"Boot0005", u"Boot0006"}) {
      EXPECT_TRUE(M.Variables().Exists(Name, gEfiGlobalVariableGuid)) << sim::Utf8(Name) << " deleted";
    }
  };
  sim::ForEachFailingAllocation([&](sim::Machine &M) { Scenario(M, [](sim::Machine &) {}); });
  for (uint64_t Failing = 1;; Failing++) {
    SCOPED_TRACE("GetVariable #" + std::to_string(Failing) + " of the refresh failing");
    sim::Machine M;
    uint64_t Before = 0;
    Scenario(M, [&](sim::Machine &Booted) {
      Before = Booted.Trace().Count("GetVariable");
      Booted.FailCall("GetVariable", Before + Failing, EFI_DEVICE_ERROR);
    });
    EXPECT_TRUE(sim::ExpectNoLeaks(M));
    if (M.Trace().Count("GetVariable") < Before + Failing) {
      break;
    }
  }
}

}  // namespace
}  // namespace legacy_test

/** @file
  The boot option refresh on one machine each: options created for the
  devices present, nothing written when nothing changed, an automatic
  option whose disk went away, a deactivated automatic option, a managed
  option whose device was renamed, reserved descriptions, and the refresh
  without its enable marker.
**/
#include "support/BootDeviceBoard.h"
#include "support/RefreshBoard.h"
#include "core/DriverGuids.h"
#include "platform/BbsNodes.h"

namespace refresh_test {
namespace {

constexpr UINT32 REMOVABLE = BOOT_DEVICE_CLASS_REMOVABLE;
constexpr UINT32 FIXED = BOOT_DEVICE_CLASS_FIXED;

const std::u16string STICK = u"SanDisk Cruzer Blade 4C530001";
const std::u16string SATA = u"ST1000LM035-1RK172 ";
const std::u16string NVME = u"Samsung SSD 970 EVO-S4EWNX0R123456";

// A laptop with a USB stick on the xHCI controller, a SATA disk and an
// NVMe disk; their handles are made SATA first, NVMe, then the stick.
class Laptop : public RefreshBoard {
 protected:
  void SetUp() override {
    RefreshBoard::SetUp();
    Sata = &Sim.Add<sim::BootDevice>(board::SataDisk(0, "ST1000LM035-1RK172"));
    Nvme = &Sim.Add<sim::NvmeControllerStandIn>(
        0x1D, 0, std::vector<sim::NvmeControllerStandIn::Namespace>{{1, u"S4EWNX0R123456      -Samsung SSD 970 EVO"}});
    Stick = &Sim.Add<sim::BootDevice>(board::UsbStick(3, board::UsbStrings(u"SanDisk", u"Cruzer Blade", u"4C530001")));
  }

  StoredOption Automatic(const std::u16string &Description, EFI_HANDLE Device, UINT32 Class, UINT32 Attributes = 1) {
    return {Attributes, Description, PathText(Device), EnumeratedMark(), Class};
  }

  sim::NvmeControllerStandIn *Nvme = nullptr;
  sim::BootDevice *Sata = nullptr;
  sim::BootDevice *Stick = nullptr;
};

TEST_F(Laptop, FirstRefreshCreatesAnOptionPerDeviceInEnumerationOrder) {
  Start();
  EXPECT_EQ(Refresh(), EFI_SUCCESS);

  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1, 2}));
  EXPECT_EQ(Option(0), Automatic(STICK, Stick->Handle(), REMOVABLE));
  EXPECT_EQ(Option(1), Automatic(SATA, Sata->Handle(), FIXED));
  EXPECT_EQ(Option(2), Automatic(NVME, Nvme->NamespaceHandle(0), FIXED));

  // The stick's Boot0000 as the boot manager reads it.
  const Bytes Expected = {
      0x01, 0x00, 0x00, 0x00,  // LOAD_OPTION_ACTIVE
      0x1C, 0x00,              // FilePathListLength
      'S', 0, 'a', 0, 'n', 0, 'D', 0, 'i', 0, 's', 0, 'k', 0, ' ', 0, 'C', 0, 'r', 0, 'u', 0, 'z', 0, 'e', 0,
      'r', 0, ' ', 0, 'B', 0, 'l', 0, 'a', 0, 'd', 0, 'e', 0, ' ', 0, '4', 0, 'C', 0, '5', 0, '3', 0, '0', 0,
      '0', 0, '0', 0, '1', 0, 0, 0,
      0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,  // PciRoot(0x0)
      0x01, 0x01, 0x06, 0x00, 0x00, 0x14,                                      // Pci(0x14,0x0)
      0x03, 0x05, 0x06, 0x00, 0x03, 0x00,                                      // USB(0x3,0x0)
      0x7F, 0xFF, 0x04, 0x00,                                                  // End
      0x4E, 0xAC, 0x08, 0x81, 0x11, 0x9F, 0x59, 0x4D, 0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2,
      0x08, 0x00, 0x00, 0x00, 0x49, 0x53, 0x56, 0x51,  // removable device class, signature
  };
  EXPECT_EQ(OptionBytes(0), Expected);
}

TEST_F(Laptop, SecondRefreshWithNothingChangedWritesNothing) {
  Start();
  Refresh();
  Bytes Before = OptionBytes(1);

  Start();
  EXPECT_EQ(Refresh(), EFI_SUCCESS);
  EXPECT_EQ(Sim.Trace().Count("SetVariable"), 0u) << "no option, order or backup written";
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1, 2}));
  EXPECT_EQ(OptionBytes(1), Before);
}

TEST_F(Laptop, AnAutomaticOptionWhoseDiskWentAwayLeavesBootOrderButKeepsItsVariable) {
  Start();
  Refresh();
  StoredOption SataOption = *Option(1);

  Sata->Spec.RemovableMedia.reset();  // the disk is gone: no block device
  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 2}));
  EXPECT_EQ(Option(1), SataOption);
}

TEST_F(Laptop, AManagedOptionStaysInBootOrderWhenItsDiskIsAway) {
  Start();
  Refresh();
  StoredOption Managed = *Option(1);
  Managed.Flags = FIXED | BOOT_FLAG_MANAGED;
  PutOption(1, Managed, board::SataDisk(0, "").Path);

  Sata->Spec.RemovableMedia.reset();
  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1, 2}));
  EXPECT_EQ(Option(1), Managed);
}

// Attributes are compared: the inactive option no longer stands for the
// device, so a new active one is made. The lowest free number is the old
// option's own, which left BootOrder.
TEST_F(Laptop, ADeactivatedAutomaticOptionIsReplacedByAnActiveOne) {
  Start();
  Refresh();
  PutOption(0, Automatic(STICK, Stick->Handle(), REMOVABLE, 0), board::UsbStick(3, {}).Path);

  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{1, 2, 0}));
  EXPECT_EQ(Option(0), Automatic(STICK, Stick->Handle(), REMOVABLE));
}

TEST_F(Laptop, AManagedOptionTakesItsDevicesNewDescription) {
  Start();
  Refresh();
  StoredOption Managed = Automatic(u"ST1000LM035 (old firmware)", Sata->Handle(), FIXED | BOOT_FLAG_MANAGED);
  PutOption(1, Managed, board::SataDisk(0, "").Path);
  StoredOption Pinned = Automatic(u"My NVMe", Nvme->NamespaceHandle(0), FIXED | BOOT_FLAG_MANAGED | BOOT_FLAG_PINNED);
  PutOption(2, Pinned, sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x1D, 0), sim::NvmeNamespaceNode(1)}));

  Start();
  Refresh();
  Managed.Description = SATA;
  EXPECT_EQ(Option(1), Managed);
  EXPECT_EQ(Option(2), Pinned) << "a pinned option keeps its description";
  // The pinned option does not stand for its device under its own name: the
  // device gets an option of its own.
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1, 2, 3}));
  EXPECT_EQ(Option(3), Automatic(NVME, Nvme->NamespaceHandle(0), FIXED));
}

// A managed option that is inactive and whose device now reports another
// name is taken for absent before the options are loaded (the name is
// part of the comparison there): it leaves BootOrder, and the device gets
// a new active option.
TEST_F(Laptop, AnInactiveManagedOptionWithAStaleNameLeavesBootOrder) {
  Start();
  Refresh();
  StoredOption Managed = Automatic(u"Old name", Sata->Handle(), FIXED | BOOT_FLAG_MANAGED, 0);
  PutOption(1, Managed, board::SataDisk(0, "").Path);

  Start();
  Refresh();
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 2, 1}));
  EXPECT_EQ(Option(1), Automatic(SATA, Sata->Handle(), FIXED));
}

// An active managed option whose device is away comes back from its backup.
TEST_F(Laptop, AnActiveManagedOptionWhoseDeviceIsAwayIsRestoredFromItsBackup) {
  Start();
  Refresh();
  StoredOption Managed = *Option(1);
  Managed.Flags = FIXED | BOOT_FLAG_MANAGED;
  PutOption(1, Managed, board::SataDisk(0, "").Path);
  Bytes Earlier = LoadOptionImage(1, u"Earlier disk", board::SataDisk(5, "").Path, EnumeratedMark(), FIXED | BOOT_FLAG_MANAGED);
  Sim.Variables().Put(u"Boot00000001", gPlatformVendorGuid, 7, Earlier);

  Sata->Spec.RemovableMedia.reset();
  Start();
  Refresh();
  EXPECT_EQ(OptionBytes(1), Earlier);
  EXPECT_FALSE(Backup(1));
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1, 2}));
}

TEST_F(Laptop, AReservedDescriptionIsNeverReconciledNorRenamed) {
  Hooks->ReservedDescriptions = {std::nullopt, std::u16string(u"Windows Boot Manager"), std::u16string(u"Old SATA")};
  Start();
  Refresh();
  // The SATA disk's option under a reserved name, managed and out of date.
  StoredOption Reserved = Automatic(u"Old SATA", Sata->Handle(), FIXED | BOOT_FLAG_MANAGED);
  PutOption(1, Reserved, board::SataDisk(0, "").Path);
  // An automatic option of a disk that is gone, under a reserved name.
  StoredOption Gone = Automatic(u"Windows Boot Manager", Sata->Handle(), FIXED);
  Bytes GonePath = board::SataDisk(4, "").Path;
  Gone.Path = sim::path::Text(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(GonePath.data()));
  PutOption(7, Gone, GonePath);
  PutBootOrder({0, 1, 2, 7});

  Start();
  Refresh();
  EXPECT_EQ(Option(1), Reserved) << "not renamed";
  EXPECT_EQ(Option(7), Gone);
  // Option 7 stays in BootOrder; the SATA disk gets an option of its own.
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1, 2, 7, 3}));
  EXPECT_EQ(Option(3), Automatic(SATA, Sata->Handle(), FIXED));
}

TEST_F(Laptop, WithoutTheEnableMarkerNothingIsTouched) {
  Sim.OnBoot([](sim::Machine &M) {
    VOID *Marker = nullptr;
    EFI_HANDLE Handle = nullptr;
    while (!EFI_ERROR(M.BootServices()->LocateProtocol(&gFullBootPathMarkerGuid, nullptr, &Marker))) {
      UINTN Count = 0;
      EFI_HANDLE *Handles = nullptr;
      M.BootServices()->LocateHandleBuffer(ByProtocol, &gFullBootPathMarkerGuid, nullptr, &Count, &Handles);
      Handle = Handles[0];
      M.BootServices()->FreePool(Handles);
      M.BootServices()->UninstallProtocolInterface(Handle, &gFullBootPathMarkerGuid, nullptr);
    }
  });
  Start();
  EXPECT_EQ(Refresh(), EFI_NOT_FOUND);
  EXPECT_EQ(Sim.Trace().Count("SetVariable"), 0u);
  EXPECT_EQ(Sim.Trace().Count("GetVariable"), 0u);
}

// No devices: unmanaged automatic options leave BootOrder, nothing is added.
TEST_F(RefreshBoard, NoDevicesEnumeratedDropsUnmanagedAutomaticOptions) {
  Bytes Path = board::SataDisk(0, "").Path;
  PutOption(0, {1, u"Disk", "", EnumeratedMark(), FIXED}, Path);
  PutOption(1, {1, u"Disk 2", "", EnumeratedMark(), FIXED | BOOT_FLAG_MANAGED}, board::SataDisk(1, "").Path);
  PutOption(2, {1, u"Shell", "", {}, std::nullopt}, Path);
  PutBootOrder({0, 1, 2});
  Start();
  EXPECT_EQ(Refresh(), EFI_SUCCESS);
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{1, 2}));
  EXPECT_TRUE(Option(0));
}

// Only the mark alone makes an option automatic: one whose optional data
// goes on after the mark is another program's, and stays in BootOrder
// with its disk away.
TEST_F(Laptop, AnOptionWithMoreThanTheMarkIsNotAnAutomaticOne) {
  Bytes Data = EnumeratedMark();
  Data.push_back(0x00);
  PutOption(5, {1, u"Disk of another program", "", Data, FIXED}, board::SataDisk(4, "").Path);
  PutBootOrder({5});
  Start();
  EXPECT_EQ(Refresh(), EFI_SUCCESS);
  std::vector<UINT16> Order = BootOrder();
  EXPECT_NE(std::find(Order.begin(), Order.end(), 5), Order.end());
}

// A stored option whose path runs past its length is not loaded at all; the
// refresh goes on with the others.
TEST_F(Laptop, AStoredOptionWithAMalformedPathIsSkipped) {
  Bytes Broken = board::SataDisk(0, "").Path;
  Broken[Broken.size() - 2] = 0x40;  // the end node claims 64 bytes
  Sim.Variables().Put(u"Boot0005", gEfiGlobalVariableGuid, 7,
                      LoadOptionImage(1, u"Broken", Broken, EnumeratedMark(), FIXED));
  PutBootOrder({5});
  Start();
  EXPECT_EQ(Refresh(), EFI_SUCCESS);
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1, 2}));
}

// The rename pass gives a managed option its device's new name only when
// the option still stands for the device: same class, same optional data,
// and (once the managed options are forced active) same attributes.
struct RenameCase {
  const char *Name;
  UINT32 Flags;
  UINT32 Attributes;
  bool OtherMark;  // optional data one byte off the automatic option's mark
  bool Renamed;
  std::vector<UINT16> Order;  // BootOrder after the second refresh
};

class RenamePass : public Laptop, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenamePass, RenamesOnlyAnOptionThatStillStandsForItsDevice) {
  const RenameCase &Case = GetParam();
  Start();
  Refresh();
  StoredOption Stale = Automatic(u"ST1000LM035 (old firmware)", Sata->Handle(), Case.Flags, Case.Attributes);
  if (Case.OtherMark) {
    Stale.OptionalData.back() ^= 0x01;
  }
  PutOption(1, Stale, board::SataDisk(0, "").Path);

  Start();
  Refresh();
  StoredOption Expected = Stale;
  if (Case.Renamed) {
    Expected.Description = SATA;
    Expected.Attributes = LOAD_OPTION_ACTIVE;
  }
  // An unmanaged option not renamed leaves BootOrder and its number goes to
  // the disk's new option.
  if ((Case.Flags & BOOT_FLAG_MANAGED) != 0) {
    EXPECT_EQ(Option(1), Expected);
  }
  EXPECT_EQ(BootOrder(), Case.Order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenamePass,
    ::testing::Values(RenameCase{"Matching", FIXED | BOOT_FLAG_MANAGED, LOAD_OPTION_ACTIVE, false, true, {0, 1, 2}},
                      // Forced to active alone before the pass compares attributes.
                      RenameCase{"ActiveAndHidden", FIXED | BOOT_FLAG_MANAGED, LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN,
                                 false, true, {0, 1, 2}},
                      RenameCase{"OtherClass", REMOVABLE | BOOT_FLAG_MANAGED, LOAD_OPTION_ACTIVE, false, false, {0, 1, 2, 3}},
                      RenameCase{"OtherOptionalData", FIXED | BOOT_FLAG_MANAGED, LOAD_OPTION_ACTIVE, true, false, {0, 1, 2, 3}},
                      RenameCase{"Unmanaged", FIXED, LOAD_OPTION_ACTIVE, false, false, {0, 2, 1}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// One device renames one option: of two stale managed options for the
// SATA disk, the first loaded takes the new name, the other keeps its own.
TEST_F(Laptop, OnlyTheFirstStaleOptionOfADeviceIsRenamed) {
  Start();
  Refresh();
  StoredOption First = Automatic(u"ST1000LM035 (old firmware)", Sata->Handle(), FIXED | BOOT_FLAG_MANAGED);
  StoredOption Second = Automatic(u"ST1000LM035 (older firmware)", Sata->Handle(), FIXED | BOOT_FLAG_MANAGED);
  PutOption(1, First, board::SataDisk(0, "").Path);
  PutOption(5, Second, board::SataDisk(0, "").Path);
  PutBootOrder({0, 1, 2, 5});

  Start();
  Refresh();
  First.Description = SATA;
  EXPECT_EQ(Option(1), First);
  EXPECT_EQ(Option(5), Second);
}

// The pass that restores managed options of absent devices leaves pinned
// and legacy options alone: inactive, they stay in BootOrder.
TEST_F(Laptop, TheRestorePassLeavesPinnedAndLegacyOptionsInBootOrder) {
  Bytes GonePath = board::SataDisk(4, "").Path;
  PutOption(5, {0, u"Pinned disk", "", EnumeratedMark(), FIXED | BOOT_FLAG_MANAGED | BOOT_FLAG_PINNED}, GonePath);
  const Bytes Bbs = {BBS_DEVICE_PATH, BBS_BBS_DP, 10, 0, BBS_TYPE_HARDDRIVE, 0, 0, 0, 'D', 0, 0x7F, 0xFF, 4, 0};
  PutOption(6, {0, u"Legacy disk", "", {1, 0}, FIXED | BOOT_FLAG_MANAGED}, Bbs);
  PutBootOrder({5, 6});
  Start();
  EXPECT_EQ(Refresh(), EFI_SUCCESS);
  std::vector<UINT16> Order = BootOrder();
  EXPECT_NE(std::find(Order.begin(), Order.end(), 5), Order.end()) << "the pinned option";
  EXPECT_NE(std::find(Order.begin(), Order.end(), 6), Order.end()) << "the legacy option";
}

// An automatic option stored by other firmware for a file or an address on
// a device that is present without Block I/O (a file system of its own, a
// load-file device) counts as that device's: it is merged with the
// device's own option and survives it, instead of leaving BootOrder.
struct PresenceCase {
  const char *Name;
  bool FileSystem;
  bool LoadFile;
  Bytes DeviceTail;  // the device's last node, after PciRoot(0x0)/Pci(0x1F,0x5)
  Bytes Tail;        // the node after the device's path in the stored option
};

class PresenceFinder : public RefreshBoard, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(PresenceFinder, FindsADeviceWithoutBlockIoUnderTheOptionsPath) {
  const PresenceCase &Case = GetParam();
  std::vector<Bytes> Nodes = {sim::path::PciRoot(), sim::path::PciNode(0x1F, 5)};
  if (!Case.DeviceTail.empty()) {
    Nodes.push_back(Case.DeviceTail);
  }
  Sim.Add<sim::BootDevice>(sim::BootDeviceSpec{
      .Name = "device", .Path = sim::path::Build(Nodes), .FileSystem = Case.FileSystem, .LoadFile = Case.LoadFile});
  // Network devices are enumerated when the platform enables network boot.
  Sim.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 0, 0, 0, 0, 0});
  Start();
  Refresh();
  ASSERT_EQ(BootOrder(), std::vector<UINT16>{0});
  Nodes.push_back(Case.Tail);
  const Bytes Longer = sim::path::Build(Nodes);
  PutOption(5, {1, u"Other firmware's option", "", EnumeratedMark(), FIXED}, Longer);
  PutBootOrder({0, 5});

  Start();
  EXPECT_EQ(Refresh(), EFI_SUCCESS);
  EXPECT_EQ(BootOrder(), std::vector<UINT16>{5});
  ASSERT_TRUE(Option(5));
  EXPECT_EQ(Option(5)->Flags, FIXED | BOOT_FLAG_MERGED);
}

Bytes MacNode() {
  Bytes Node = {MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 37, 0, 0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  Node.resize(36, 0);
  Node.push_back(1);  // Ethernet
  return Node;
}

Bytes Ipv4Node() {
  Bytes Node = {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 27, 0};
  Node.resize(27, 0);
  return Node;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PresenceFinder,
    ::testing::Values(PresenceCase{"FileSystem", true, false, {}, sim::path::FileNode(u"\\EFI\\tool.efi")},
                      PresenceCase{"LoadFile", false, true, MacNode(), Ipv4Node()}),
    [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace refresh_test

/** @file
  The boots the management engine asks for, through slot 11 of the
  manageability protocol: the remote-media boot of the redirected USB
  medium and the special-command boots.
**/
#include "support/BootOptionMachine.h"
#include "platform/BbsNodes.h"
#include "core/DriverState.h"
#include "paths/DevicePathConnect.h"
#include "bootmodel/OptionKinds.h"
#include "bootmodel/PlatformBootLists.h"
#include "core/PlatformPcd.h"
#include "core/ManageabilityProtocol.h"
#include "remote/RemoteMediaBoot.h"
#include "sim/devices/LegacyBios.h"
#include "sim/devices/MeDrivers.h"
#include "sim/devices/UsbHostController.h"

namespace boot_test {
namespace {

using sim::path::Build;
using sim::path::PciNode;
using sim::path::PciRoot;

constexpr UINT8 kRedirectionPort = 15;

// A board whose management engine asks for a boot, with a USB host
// controller at Pci(0x14,0) carrying the ME's redirected medium on port 15
// (a FAT volume with the removable-media default loader).
class RemoteMediaBoard : public BootOptionMachine {
 protected:
  void SetUp() override {
    BootOptionMachine::SetUp();
    MeRequest = &Sim.Add<sim::MeBootRequestStandIn>();
    Asf = &Sim.Add<sim::AsfServiceStandIn>();
    Usb = &Sim.Add<sim::UsbHostController>(sim::XhciFunction("USB controller", 0x14, 0));
  }
  void RequestRemoteMedia() {
    Asf->RequestBootOptions(0);
    MeRequest->Answer(sim::MeBootRequestStandIn::REMOTE_MEDIA, true);
  }
  void RequestSpecialCommand(UINT8 Command) { Asf->RequestBootOptions(Command); }

  // A USB medium on Port holding \EFI\BOOT\BOOTX64.EFI (tagged Tag).
  void PlugMedium(UINT8 Port, UINT8 Tag, bool Removable = true) {
    sim::UsbFunction Stick = sim::UsbFunction::Make("redirected medium", Port, 0x8086, 0x2A20, 0, 0x08, 0x06, 0x50);
    Stick.Disk = std::make_shared<sim::Medium>();
    Stick.Disk->Data.assign(64 * 512, 0);
    Stick.Disk->Removable = Removable;
    auto Tree = std::make_shared<sim::FileTree>();
    Bytes Loader = LoaderImage(Tag);
    Tree->AddFile(u"\\EFI\\BOOT\\BOOTX64.EFI", Loader);
    Stick.Disk->Volumes[0] = Tree;
    Usb->Plug(std::move(Stick));
    RegisterLoader("BOOTX64.EFI tag " + std::to_string(Tag), Loader);
  }
  static Bytes UsbPath(UINT8 Port) { return Build({PciRoot(), PciNode(0x14, 0), sim::UsbNode(Port, 0)}); }

  // Starts the driver and connects everything, as the boot manager's
  // refresh has done before it calls slot 11.
  void StartBoard() {
    StartDriver();
    ConnectAllControllers();
  }
  EFI_STATUS CallSlot11() {
    auto *Mgmt = static_cast<MANAGEABILITY_PROTOCOL *>(
        Sim.Handles().Interface(Sim.DriverImageHandle(), gManageabilityProtocolGuid));
    EXPECT_NE(Mgmt, nullptr);
    Sim.Trace().Clear();
    sim::RunResult R = Sim.Run([&] { return Mgmt->BootRemoteMedia(); });
    EXPECT_TRUE(R.Returned);
    return R.Status;
  }
  size_t ScreenClears() {
    size_t Count = 0;
    for (const sim::ConsoleOperation &Operation : Sim.ConOut().Operations()) {
      Count += Operation.Kind == "ClearScreen" ? 1 : 0;
    }
    return Count;
  }

  sim::MeBootRequestStandIn *MeRequest = nullptr;
  sim::AsfServiceStandIn *Asf = nullptr;
  sim::UsbHostController *Usb = nullptr;
};

// From the remote console's request on: slot 11 clears the screen, presses
// Space through the keyboard controller and boots the medium's default
// loader with BootCurrent set, ready-to-boot signalled and the watchdog
// armed around it.
TEST_F(RemoteMediaBoard, TheRedirectedMediumBootsItsDefaultLoader) {
  // The fixed disk holds a default loader of its own: the medium's is the
  // one started.
  Bytes DiskDefault = LoaderImage(9);
  Volume->AddFile(u"\\EFI\\BOOT\\BOOTX64.EFI", DiskDefault);
  RegisterLoader("BOOTX64.EFI of the fixed disk", DiskDefault);
  RequestRemoteMedia();
  PlugMedium(kRedirectionPort, 1);
  Sim.Add<sim::PciDevice>(sim::LpcBridgeFunction(0xA141));  // a PCH whose redirection port is 15
  auto &UsbStack = Sim.Add<sim::UsbFilterRegistrationStandIn>();
  StartDriver();
  // The USB stack asks the driver's filter before it uses the medium.
  EXPECT_TRUE(UsbStack.Offer(0x08, kRedirectionPort));
  EXPECT_TRUE(Sim.Pcd().GetBool(PCD_TOKEN_USB_REDIRECTION_DEVICE));
  ConnectAllControllers();
  Store(NewEntry(u"Windows Boot Manager", DiskFilePath(kLoaderFile)));
  UINTN Number = Store(NewEntry(u"Intel USBr CD/DVD", UsbPath(kRedirectionPort)));

  EFI_STATUS Status = CallSlot11();

  EXPECT_EQ(Status, EFI_NOT_FOUND) << "the status of the Legacy BIOS lookup, whatever the boot did";
  ASSERT_EQ(Runs.size(), 1u);
  std::vector<std::string> Started;
  for (const sim::ImageEvent &Event : Sim.LoadedImages().History()) {
    if (Event.What == "StartImage") {
      Started.push_back(Event.Image);
    }
  }
  EXPECT_EQ(Started, std::vector<std::string>{"BOOTX64.EFI tag 1"});
  const LoaderRun &Run = Runs[0];
  EXPECT_EQ(Run.ScreenClears, 1u) << "cleared once before the key press";
  ASSERT_EQ(Run.KbcWrites.size(), 2u);
  EXPECT_EQ(Run.KbcWrites[0].Port, 0x64);
  EXPECT_EQ(Run.KbcWrites[0].Value, 0xD2);
  EXPECT_EQ(Run.KbcWrites[1].Port, 0x60);
  EXPECT_EQ(Run.KbcWrites[1].Value, 0x39);
  EXPECT_EQ(Run.BootCurrent, (Bytes{static_cast<UINT8>(Number), 0}));
  EXPECT_EQ(Run.WatchdogCallsBefore, 1u);
  ASSERT_EQ(Sim.Events().WatchdogCalls().size(), 2u);
  EXPECT_EQ(Sim.Events().WatchdogCalls()[0].TimeoutSeconds, 300u);
  EXPECT_EQ(Sim.Events().WatchdogCalls()[1].TimeoutSeconds, 0u);
  EXPECT_EQ(Sim.Trace().Count("SignalEvent"), 1u);
  EXPECT_EQ(Sim.Trace().ArgumentsOf("CreateEventEx").size(), 1u);
  EXPECT_NE(Sim.Trace().ArgumentsOf("CreateEventEx")[0].find("EventReadyToBoot"), std::string::npos);
  EXPECT_EQ(Sim.Trace().ArgumentsOf("LoadImage"), (std::vector<std::string>{"buffer of 1024 bytes"}));
  EXPECT_FALSE(Sim.Variables().Exists(u"BootCurrent", gEfiGlobalVariableGuid));
}

// Neither a USB option of another name nor an "Intel USBr" option off USB
// is the redirected medium.
TEST_F(RemoteMediaBoard, WithoutAnIntelUsbrOptionNothingHappens) {
  RequestRemoteMedia();
  PlugMedium(kRedirectionPort, 1);
  StartBoard();
  Store(NewEntry(u"USB stick", UsbPath(kRedirectionPort)));
  Store(NewEntry(u"Intel USB stick", UsbPath(kRedirectionPort)));  // one letter short of the prefix
  Store(NewEntry(u"Intel USBr lookalike", DiskPath()));
  size_t ClearsBefore = ScreenClears();
  EXPECT_EQ(CallSlot11(), EFI_UNSUPPORTED);
  EXPECT_TRUE(Runs.empty());
  EXPECT_TRUE(Sim.Kbc().Writes().empty());
  EXPECT_EQ(ScreenClears(), ClearsBefore);
}

// An "Intel USBr" option whose USB device holds no file-system volume is
// passed over for the next one whose device does.
TEST_F(RemoteMediaBoard, TheRedirectedMediumIsTheFirstIntelUsbrOptionWithAVolume) {
  RequestRemoteMedia();
  PlugMedium(kRedirectionPort, 1);
  StartBoard();
  Sim.Variables().Remove(u"BootOrder", gEfiGlobalVariableGuid);
  Store(NewEntry(u"Intel USBr CD/DVD", UsbPath(4)));  // nothing plugged on port 4
  UINTN Medium = Store(NewEntry(u"Intel USBr Disk", UsbPath(kRedirectionPort)));
  EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].BootCurrent, (Bytes{static_cast<UINT8>(Medium), 0}));
}

// With the Legacy BIOS present the second search admits legacy CD-ROMs too;
// the UEFI medium comes first in it as well, so a loader that returns is
// started twice.
TEST_F(RemoteMediaBoard, WithTheLegacyBiosTheMediumIsTriedASecondTime) {
  for (bool LegacyBios : {false, true}) {
    SCOPED_TRACE(LegacyBios ? "Legacy BIOS" : "no Legacy BIOS");
    if (LegacyBios) {
      Sim.Add<sim::LegacyBios>();
    } else {
      RequestRemoteMedia();
      PlugMedium(kRedirectionPort, 1);
    }
    Runs.clear();
    StartBoard();
    Sim.Variables().Remove(u"BootOrder", gEfiGlobalVariableGuid);
    Store(NewEntry(u"Intel USBr CD/DVD", UsbPath(kRedirectionPort)));
    EXPECT_EQ(CallSlot11(), LegacyBios ? EFI_SUCCESS : EFI_NOT_FOUND);
    EXPECT_EQ(Runs.size(), LegacyBios ? 2u : 1u);
  }
}

// A legacy "Intel USBr" CD-ROM (BBS index 19, a USB device) is found only
// by the search that admits legacy devices.
TEST_F(RemoteMediaBoard, ALegacyRedirectedCdIsBootedOnlyWithTheLegacyBios) {
  RequestRemoteMedia();
  static std::u16string Booted;
  for (bool LegacyBios : {false, true}) {
    SCOPED_TRACE(LegacyBios ? "Legacy BIOS" : "no Legacy BIOS");
    if (LegacyBios) {
      Sim.Add<sim::LegacyBios>();
    }
    StartBoard();
    gDriverState.LegacyBoot = [](BOOT_ENTRY *Entry) -> EFI_STATUS {
      Booted = Entry->Description;
      return Entry->BootStatus = EFI_SUCCESS;
    };
    Booted.clear();
    Sim.Variables().Remove(u"BootOrder", gEfiGlobalVariableGuid);
    Bytes Bbs = {BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0, BBS_TYPE_CDROM, 0, 0, 0, 'C', 'D', 0};
    Store(NewEntry(u"Intel USBr CD-ROM", Build({Bbs}), LOAD_OPTION_ACTIVE, {19, 0}));
    EXPECT_EQ(CallSlot11(), LegacyBios ? EFI_SUCCESS : EFI_UNSUPPORTED);
    EXPECT_EQ(Booted, LegacyBios ? u"Intel USBr CD-ROM" : u"");
  }
}

TEST_F(RemoteMediaBoard, WithoutAsfBootOptionsOrTheMeRequestProtocolItIsNotFound) {
  StartBoard();
  EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND) << "no ASF boot options";
  Asf->RequestBootOptions(1);
  Asf->Record.SubCommand = 0x15;
  StartBoard();
  EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND) << "a record without boot options";
  EXPECT_TRUE(Sim.Kbc().Writes().empty());
}

TEST_F(RemoteMediaBoard, AnUnknownSpecialCommandIsUnsupportedAfterTheScreenWasCleared) {
  for (UINT8 Command : {0, 4}) {
    SCOPED_TRACE(int{Command});
    RequestSpecialCommand(Command);
    StartBoard();
    size_t ClearsBefore = ScreenClears();
    EXPECT_EQ(CallSlot11(), EFI_UNSUPPORTED);
    EXPECT_EQ(ScreenClears(), ClearsBefore + 1);
    EXPECT_TRUE(Runs.empty());
  }
}

// ----- Special commands through the platform's lists -----

class SpecialCommandBoot : public RemoteMediaBoard {
 protected:
  // Lists the stored options in QV_UefiBootOrder and QV_LegacyBootOrder.
  void ListInPlatformOrder(const std::vector<UINT16> &Uefi, const std::vector<UINT16> &Legacy = {}) {
    Sim.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, PlatformList(Uefi));
    Sim.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, PlatformList(Legacy));
  }
  // A disk on a SATA controller of its own at Pci(Device,0), with the loader
  // tagged Tag on volume VolumeNumber of Medium (0: the whole medium).
  void AddSataDisk(UINT8 Device, std::shared_ptr<sim::Medium> Medium, UINT32 VolumeNumber, UINT8 Tag) {
    sim::PciFunction Controller = SataFunction();
    Controller.Name = "SATA controller " + std::to_string(Device);
    Controller.Device = Device;
    auto Tree = std::make_shared<sim::FileTree>();
    Bytes Loader = LoaderImage(Tag);
    Tree->AddFile(kLoaderFile, Loader);
    Medium->Volumes[VolumeNumber] = Tree;
    Sim.Add<sim::StorageController>(Controller).Attach(Controller.Name + " disk", Medium);
    RegisterLoader(Controller.Name + " loader", Loader);
  }
  static std::shared_ptr<sim::Medium> BlankMedium(bool Removable) {
    auto Medium = std::make_shared<sim::Medium>();
    Medium->Data.assign(64 * 512, 0);
    Medium->Removable = Removable;
    return Medium;
  }
  // A removable medium (not on USB) in a drive at Pci(0x18,0).
  void AddRemovableSataDisk(UINT8 Tag) { AddSataDisk(0x18, BlankMedium(true), 0, Tag); }
  // A fixed disk at Pci(0x19,0) whose MBR (disk signature 0x5A17F00D)
  // holds one partition, blocks 8 to 55, with the loader on its volume.
  // Returns the partition's hard-drive node, the head of a short-form
  // option.
  Bytes AddPartitionedFixedDisk(UINT8 Tag) {
    auto Medium = BlankMedium(false);
    const UINT8 Mbr[] = {
        0x0D, 0xF0, 0x17, 0x5A, 0, 0,  // 0x1B8: disk signature, reserved
        0x00, 0, 0, 0, 0x0C, 0, 0, 0,  // 0x1BE: entry 1, FAT32 LBA
        8, 0, 0, 0, 48, 0, 0, 0,      // start LBA 8, 48 blocks
    };
    std::copy(std::begin(Mbr), std::end(Mbr), Medium->Data.begin() + 0x1B8);
    Medium->Data[510] = 0x55;
    Medium->Data[511] = 0xAA;
    AddSataDisk(0x19, Medium, 1, Tag);
    return {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 42, 0,
            1, 0, 0, 0,                                       // partition 1
            8, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0,  // start, size
            0x0D, 0xF0, 0x17, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            1, 1};  // MBR, 32-bit signature
  }
  static Bytes RemovableSataFilePath() {
    return Build({PciRoot(), PciNode(0x18, 0), sim::SataNode(0), sim::path::FileNode(kLoaderFile)});
  }
  // A legacy option of BBS index Index and device type Type; its number.
  UINT16 StoreLegacy(UINT16 Index, UINT16 Type) {
    Bytes Bbs = {BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0, static_cast<UINT8>(Type), 0, 0, 0, 'D', 0};
    std::u16string Name = u"Legacy " + std::u16string(1, static_cast<char16_t>(u'A' + Index));
    return static_cast<UINT16>(
        Store(NewEntry(Name, Build({Bbs}), LOAD_OPTION_ACTIVE, {static_cast<UINT8>(Index), 0})));
  }
  // Records the BBS index and the screen clears so far of each legacy boot.
  static EFI_STATUS RecordLegacyBoot(BOOT_ENTRY *Entry) {
    Booted.push_back(ReadUnaligned16(Entry->OptionalData));
    size_t Clears = 0;
    for (const sim::ConsoleOperation &Operation : sim::Machine::Current().ConOut().Operations()) {
      Clears += Operation.Kind == "ClearScreen" ? 1 : 0;
    }
    ClearsAtBoot.push_back(Clears);
    return Entry->BootStatus = EFI_NOT_FOUND;
  }
  // BBS indices of the legacy options booted, in order.
  static inline std::vector<UINT16> Booted;
  static inline std::vector<size_t> ClearsAtBoot;
};

TEST_F(SpecialCommandBoot, HardDriveBootsTheFixedDiskAndPassesOverUsbAndRemovableMedia) {
  for (UINT8 Command : {2, 3}) {
    SCOPED_TRACE(int{Command});
    RequestSpecialCommand(Command);
    if (Command == 2) {
      PlugMedium(3, 2, /*Removable=*/false);  // a fixed disk, but on USB
      // The loader fails with exit data, which the special boot must free.
      AddLoader(kLoaderFile, 1, EFI_LOAD_ERROR).ExitData = u"no kernel";
      AddRemovableSataDisk(3);
    }
    Runs.clear();
    StartBoard();
    Sim.Variables().Remove(u"BootOrder", gEfiGlobalVariableGuid);
    UINTN Stick = Store(NewEntry(u"USB stick", UsbPath(3)));
    UINTN Removable = Store(NewEntry(u"Removable SATA", RemovableSataFilePath()));
    UINTN Fixed = Store(NewEntry(u"Vendor OS", DiskFilePath(kLoaderFile)));
    ListInPlatformOrder({static_cast<UINT16>(Stick), static_cast<UINT16>(Removable), static_cast<UINT16>(Fixed)});
    EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND);
    ASSERT_EQ(Runs.size(), 1u);
    EXPECT_EQ(Runs[0].BootCurrent, (Bytes{static_cast<UINT8>(Fixed), 0}));
  }
}

// Removable media of the UEFI list, then the legacy CD-ROMs, each after a
// Space key press.
// An option that names its partition by a short-form hard-drive path (as
// an OS installer writes it) is expanded to find the disk it lives on.
TEST_F(SpecialCommandBoot, HardDriveBootsAShortFormOptionOfAFixedDisk) {
  RequestSpecialCommand(2);
  Bytes Partition = AddPartitionedFixedDisk(4);
  StartBoard();
  UINTN Short = Store(NewEntry(u"Windows Boot Manager", Build({Partition, sim::path::FileNode(kLoaderFile)})));
  ListInPlatformOrder({static_cast<UINT16>(Short)});
  EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].BootCurrent, (Bytes{static_cast<UINT8>(Short), 0}));
}

TEST_F(SpecialCommandBoot, CdBootPressesSpaceAndBootsRemovableMediaOnly) {
  RequestSpecialCommand(5);
  PlugMedium(3, 2);
  AddLoader(kLoaderFile, 1);
  StartBoard();
  Booted.clear();
  gDriverState.LegacyBoot = [](BOOT_ENTRY *Entry) -> EFI_STATUS {
    Booted.push_back(ReadUnaligned16(Entry->OptionalData));
    return Entry->BootStatus = EFI_NOT_FOUND;
  };
  UINTN Fixed = Store(NewEntry(u"Vendor OS", DiskFilePath(kLoaderFile)));
  UINTN Stick = Store(NewEntry(u"USB CD", UsbPath(3)));
  std::vector<UINT16> Legacy;
  for (UINT16 Type : {BBS_TYPE_HARDDRIVE, BBS_TYPE_CDROM}) {
    Bytes Bbs = {BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0, static_cast<UINT8>(Type), 0, 0, 0, 'D', 0};
    Legacy.push_back(static_cast<UINT16>(Store(NewEntry(u"Legacy " + std::u16string(1, u'0' + Type), Build({Bbs}),
                                                        LOAD_OPTION_ACTIVE, {static_cast<UINT8>(Type), 0}))));
  }
  ListInPlatformOrder({static_cast<UINT16>(Fixed), static_cast<UINT16>(Stick)}, Legacy);
  EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].BootCurrent, (Bytes{static_cast<UINT8>(Stick), 0}));
  EXPECT_EQ(Runs[0].KbcWrites.size(), 2u);
  EXPECT_EQ(Booted, (std::vector<UINT16>{BBS_TYPE_CDROM})) << "the legacy CD-ROM only";
  EXPECT_GT(Sim.Kbc().Writes().size(), Runs[0].KbcWrites.size()) << "Space pressed again before the legacy CD-ROM";
}

TEST_F(SpecialCommandBoot, NetworkBootsOnlyNetworkOptionsOfTheUefiList) {
  RequestSpecialCommand(1);
  auto &Prepare = Sim.Add<sim::NetworkBootPrepareStandIn>();
  AddLoader(kLoaderFile, 1);
  StartBoard();
  Bytes Ipv4 = {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 0, 0};
  Ipv4.resize(27, 0);
  Bytes Ipv6 = {MESSAGING_DEVICE_PATH, MSG_IPv6_DP, 0, 0};
  Ipv6.resize(60, 0);
  UINTN Fixed = Store(NewEntry(u"Vendor OS", DiskFilePath(kLoaderFile)));
  // Two adapters: the board's own and one on a card, each booted in turn.
  UINTN Pxe = Store(NewEntry(u"PXE IPv4", Build({PciRoot(), PciNode(0x1F, 6), Ipv4})));
  UINTN Card = Store(NewEntry(u"PXE IPv6 card", Build({PciRoot(), PciNode(0x1C, 0), PciNode(0, 0), Ipv6})));
  ListInPlatformOrder({static_cast<UINT16>(Fixed), static_cast<UINT16>(Pxe), static_cast<UINT16>(Card)});
  EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND);
  EXPECT_TRUE(Runs.empty()) << "the disk option is not a network option";
  EXPECT_EQ(Prepare.Calls, 2u);
}

// Legacy hard disks: BBS indices 1..8 of device type hard disk, and 21..28
// of any type but embedded network; USB devices never.
TEST_F(SpecialCommandBoot, HardDriveBootsTheLegacyDisksByTheirBbsIndex) {
  RequestSpecialCommand(2);
  StartBoard();
  Booted.clear();
  ClearsAtBoot.clear();
  gDriverState.LegacyBoot = RecordLegacyBoot;
  struct Legacy {
    UINT16 Index, Type;
  };
  std::vector<UINT16> Numbers;
  for (Legacy L : {Legacy{0, BBS_TYPE_HARDDRIVE}, Legacy{1, BBS_TYPE_HARDDRIVE}, Legacy{2, BBS_TYPE_CDROM},
                   Legacy{8, BBS_TYPE_HARDDRIVE}, Legacy{9, BBS_TYPE_HARDDRIVE}, Legacy{19, BBS_TYPE_HARDDRIVE},
                   Legacy{20, BBS_TYPE_CDROM}, Legacy{21, BBS_TYPE_CDROM}, Legacy{22, BBS_TYPE_EMBEDDED_NETWORK},
                   Legacy{28, 0x80}, Legacy{29, BBS_TYPE_CDROM}}) {
    Bytes Bbs = {BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0, static_cast<UINT8>(L.Type), 0, 0, 0, 'D', 0};
    Numbers.push_back(static_cast<UINT16>(Store(NewEntry(u"Legacy " + std::u16string(1, u'A' + Numbers.size()),
                                                         Build({Bbs}), LOAD_OPTION_ACTIVE,
                                                         {static_cast<UINT8>(L.Index), 0}))));
  }
  ListInPlatformOrder({}, Numbers);
  size_t ClearsBefore = ScreenClears();
  EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND);
  EXPECT_EQ(Booted, (std::vector<UINT16>{1, 8, 21, 28}));
  // The hard-drive boot clears the screen once, before the first boot.
  EXPECT_EQ(ClearsAtBoot, (std::vector<size_t>{ClearsBefore + 1, ClearsBefore + 2, ClearsBefore + 3,
                                               ClearsBefore + 4}));
}

// The network boot takes the embedded network devices of the legacy list,
// clearing the screen before each.
TEST_F(SpecialCommandBoot, NetworkBootsTheLegacyNetworkDevicesOnAClearedScreen) {
  RequestSpecialCommand(1);
  StartBoard();
  Booted.clear();
  ClearsAtBoot.clear();
  gDriverState.LegacyBoot = RecordLegacyBoot;
  std::vector<UINT16> Numbers;
  for (UINT16 Type : {BBS_TYPE_HARDDRIVE, BBS_TYPE_EMBEDDED_NETWORK, BBS_TYPE_CDROM}) {
    Numbers.push_back(StoreLegacy(Type, Type));
  }
  ListInPlatformOrder({}, Numbers);
  size_t ClearsBefore = ScreenClears();
  EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND);
  EXPECT_EQ(Booted, (std::vector<UINT16>{BBS_TYPE_EMBEDDED_NETWORK}));
  EXPECT_EQ(ClearsAtBoot, (std::vector<size_t>{ClearsBefore + 2})) << "cleared by the command and before the boot";
}

// A list whose enabled byte is 0 is not walked: nothing of it is tried.
TEST_F(SpecialCommandBoot, ListsThatAreNotEnabledBootNothing) {
  AddLoader(kLoaderFile, 1);
  PlugMedium(3, 2);
  auto &Prepare = Sim.Add<sim::NetworkBootPrepareStandIn>();
  for (UINT8 Command : {1, 2, 5}) {
    SCOPED_TRACE(int{Command});
    RequestSpecialCommand(Command);
    StartBoard();
    Booted.clear();
    gDriverState.LegacyBoot = RecordLegacyBoot;
    Bytes Ipv4 = {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 0, 0};
    Ipv4.resize(27, 0);
    std::vector<UINT16> Uefi = {
        static_cast<UINT16>(Store(NewEntry(u"Vendor OS", DiskFilePath(kLoaderFile)))),
        static_cast<UINT16>(Store(NewEntry(u"USB CD", UsbPath(3)))),
        static_cast<UINT16>(Store(NewEntry(u"PXE IPv4", Build({PciRoot(), PciNode(0x1F, 6), Ipv4})))),
    };
    std::vector<UINT16> Legacy;
    for (UINT16 Type : {BBS_TYPE_HARDDRIVE, BBS_TYPE_EMBEDDED_NETWORK, BBS_TYPE_CDROM}) {
      Legacy.push_back(StoreLegacy(Type == BBS_TYPE_HARDDRIVE ? 1 : Type, Type));
    }
    Sim.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, PlatformList(Uefi, /*ListEnabled=*/false));
    Sim.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, PlatformList(Legacy, /*ListEnabled=*/false));
    Runs.clear();
    Prepare.Calls = 0;
    size_t ClearsBefore = ScreenClears();
    CallSlot11();
    EXPECT_TRUE(Runs.empty());
    EXPECT_TRUE(Booted.empty());
    EXPECT_EQ(Prepare.Calls, 0u);
    EXPECT_TRUE(Sim.Kbc().Writes().empty()) << "no Space pressed for a boot";
    EXPECT_EQ(ScreenClears(), ClearsBefore + 1) << "only the command's own clear";
  }
}

// The network and hard-drive boots need all three platform variables; when
// one is missing they try nothing.
TEST_F(SpecialCommandBoot, WithoutThePlatformBootOptionsTheNetworkAndHardDriveBootsTryNothing) {
  AddLoader(kLoaderFile, 1);
  auto &Prepare = Sim.Add<sim::NetworkBootPrepareStandIn>();
  for (UINT8 Command : {1, 2}) {
    SCOPED_TRACE(int{Command});
    RequestSpecialCommand(Command);
    Sim.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, 1});
    StartBoard();
    Bytes Ipv4 = {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 0, 0};
    Ipv4.resize(27, 0);
    UINTN Fixed = Store(NewEntry(u"Vendor OS", DiskFilePath(kLoaderFile)));
    UINTN Pxe = Store(NewEntry(u"PXE IPv4", Build({PciRoot(), PciNode(0x1F, 6), Ipv4})));
    ListInPlatformOrder({static_cast<UINT16>(Fixed), static_cast<UINT16>(Pxe)});
    Sim.Variables().Remove(u"QV_BootOptions", gPlatformVendorGuid);
    Runs.clear();
    Prepare.Calls = 0;
    size_t ClearsBefore = ScreenClears();
    CallSlot11();
    EXPECT_TRUE(Runs.empty());
    EXPECT_EQ(Prepare.Calls, 0u);
    EXPECT_EQ(ScreenClears(), ClearsBefore + 1);
  }
}

// The lists are read afresh for the command: an entry disabled when the
// lists were first read and enabled since then boots.
TEST_F(SpecialCommandBoot, TheHardDriveBootReadsThePlatformListsAfresh) {
  RequestSpecialCommand(2);
  AddLoader(kLoaderFile, 1);
  StartBoard();
  UINT16 Fixed = static_cast<UINT16>(Store(NewEntry(u"Vendor OS", DiskFilePath(kLoaderFile))));
  Sim.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, PlatformList({Fixed}, true, /*EntryEnabled=*/0));
  sim::RunResult Loaded = Sim.Run([] { return LoadPlatformBootLists(FALSE) ? EFI_SUCCESS : EFI_NOT_FOUND; });
  ASSERT_EQ(Loaded.Status, EFI_SUCCESS);
  ListInPlatformOrder({Fixed});
  EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].BootCurrent, (Bytes{static_cast<UINT8>(Fixed), 0}));
}

// ----- Outside input -----

TEST_F(SpecialCommandBoot, APlatformListShorterThanItsLayoutIsReadOnlyAsFarAsItGoes) {
  RequestSpecialCommand(2);
  AddLoader(kLoaderFile, 1);
  StartBoard();
  UINTN Fixed = Store(NewEntry(u"Vendor OS", DiskFilePath(kLoaderFile)));
  Bytes Short = PlatformList({static_cast<UINT16>(Fixed), 7, 8, 9});
  Short[0] = 200;  // a count far beyond the 25 slots
  Short.resize(31);  // the first two numbers only, and no ListEnabled byte
  Sim.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, Short);
  EXPECT_EQ(CallSlot11(), EFI_NOT_FOUND);
  EXPECT_TRUE(Runs.empty()) << "a list without its enabled byte is not enabled";
}

// The special boots count a cut list's entries as the rest of the driver
// does: an entry is there only when its enabled byte was stored too.
TEST_F(SpecialCommandBoot, ACutPlatformListHoldsOnlyTheEntriesWhoseEnabledByteWasStored) {
  RequestSpecialCommand(2);
  AddLoader(kLoaderFile, 1);
  StartBoard();
  std::vector<UINT16> Numbers;
  for (const char16_t *Name : {u"Vendor OS", u"Vendor OS 2", u"Vendor OS 3"}) {
    Numbers.push_back(static_cast<UINT16>(Store(NewEntry(Name, DiskFilePath(kLoaderFile)))));
  }
  Bytes Cut = PlatformList(Numbers);
  Cut.resize(81);  // all three numbers, the enabled bytes of the first two
  Sim.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, Cut);
  CallSlot11();
  ASSERT_EQ(Runs.size(), 2u);
  EXPECT_EQ(Runs[0].BootCurrent, (Bytes{static_cast<UINT8>(Numbers[0]), 0}));
  EXPECT_EQ(Runs[1].BootCurrent, (Bytes{static_cast<UINT8>(Numbers[1]), 0}));
}

// BBS nodes too short to hold their device type, and legacy options
// without their BBS index, as other firmware may store them: read as no
// device of any type, never beyond the node.
TEST_F(SpecialCommandBoot, ShortBbsNodesAndMissingIndicesAreNoDevices) {
  Sim.Add<sim::LegacyBios>();
  StartBoard();
  Booted.clear();
  // Each start of the driver clears the legacy boot operation: it is set
  // again after every StartBoard, so that a wrongly picked option shows.
  const LEGACY_BOOT_OPERATION Record = [](BOOT_ENTRY *Entry) -> EFI_STATUS {
    Booted.push_back(Entry->OptionalDataLength >= 2 ? ReadUnaligned16(Entry->OptionalData) : 0xFFFF);
    return Entry->BootStatus = EFI_NOT_FOUND;
  };
  Bytes Short = {BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0};
  Bytes Whole = {BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0, BBS_TYPE_HARDDRIVE, 0, 0, 0, 'D', 0};
  std::vector<UINT16> Numbers = {
      static_cast<UINT16>(Store(NewEntry(u"Intel USBr short", Build({Short}), LOAD_OPTION_ACTIVE, {1, 0}))),
      static_cast<UINT16>(Store(NewEntry(u"Intel USBr no index", Build({Whole})))),
  };
  ListInPlatformOrder({}, Numbers);
  for (UINT8 Command : {1, 2, 5}) {
    SCOPED_TRACE(int{Command});
    RequestSpecialCommand(Command);
    StartBoard();
    gDriverState.LegacyBoot = Record;
    EXPECT_EQ(CallSlot11(), EFI_SUCCESS);
  }
  EXPECT_TRUE(Booted.empty());
  RequestRemoteMedia();
  StartBoard();
  gDriverState.LegacyBoot = Record;
  EXPECT_EQ(CallSlot11(), EFI_UNSUPPORTED) << "neither is a USB legacy CD-ROM";
}

}  // namespace
}  // namespace boot_test

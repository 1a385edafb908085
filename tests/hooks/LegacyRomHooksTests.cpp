/** @file
  The two option-ROM hooks on a machine with a legacy BIOS: the ROM files
  of the firmware volumes installed for the on-board devices they fit, and
  withdrawn for good by KeepRomTable FALSE; the add-in cards' own ROMs by
  their class, their bus and the platform's device options.
**/
#include <gtest/gtest.h>

#include "OptionRomImage.h"
#include "core/DriverGuids.h"
#include "hooks/LegacyRomHooks.h"
#include "sim/MachineTest.h"
#include "sim/devices/FirmwareVolume.h"
#include "sim/devices/LegacyBios.h"
#include "sim/devices/PciDevice.h"

namespace {

using namespace rom_test;

// The volume's device path is built from this GUID alone, so it is the one identity the test
// volume has.
constexpr EFI_GUID kDriverVolume = {0x5C60F367, 0xA505, 0x419A, {0x85, 0x9E, 0x2A, 0x4F, 0xF6, 0xCA, 0x6F, 0xE5}};
// The two ROM files of the board's firmware volume.
constexpr EFI_GUID kRomFile0 = {0xC865FBE5, 0x112C, 0xAF43, {0x9F, 0xAE, 0x90, 0x5C, 0x50, 0xEA, 0xB3, 0x8D}};
constexpr EFI_GUID kRomFile1 = {0x70727203, 0x5519, 0x480A, {0xB2, 0x0F, 0xAC, 0x05, 0xD6, 0x44, 0x91, 0xE6}};
// A UEFI variable is identified by its name and vendor GUID together; QV_DeviceOptions stored
// under another GUID would be a different variable, and the cases that set it would test nothing.
constexpr EFI_GUID kVendor = {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};

// The file has a single raw section holding the image and nothing else, so the bytes read from
// that section can be compared directly with the image a test built.
sim::FvFile RawFile(const EFI_GUID &Name, const Bytes &Image) {
  return {Name, EFI_FV_FILETYPE_FREEFORM, {{EFI_SECTION_RAW, Image}}};
}

// The default class 0x02/0x00 is Ethernet. Bus and ROM image keep the defaults of PciFunction; a
// test that wants an add-in card sets both itself.
sim::PciFunction Function(const char *Name, UINT8 Device, UINT16 Vendor, UINT16 Id, UINT8 Base = 0x02,
                          UINT8 Sub = 0x00) {
  sim::PciFunction F;
  F.Name = Name;
  F.Device = Device;
  F.VendorId = Vendor;
  F.DeviceId = Id;
  F.BaseClass = Base;
  F.SubClass = Sub;
  return F;
}

// A test adds its ROM files and changes the BIOS answers first, then calls Start, then the hook.
// SetUp only registers devices with the machine; nothing is booted until Start.
class FvLegacyRoms : public sim::MachineTest {
 protected:
  void SetUp() override {
    Bios = &Sim.Add<sim::LegacyBios>();
    Volume = &Sim.Add<sim::FirmwareVolume>("driver volume", sim::path::Build({sim::FvNode(kDriverVolume)}));
    Volume->HoldsDriver();
    // The on-board NIC 8086:15B8 at 0x1F.6 and a card 10EC:8168 at 0x1C.0.
    Sim.Add<sim::PciDevice>(Function("on-board NIC", 0x1F, 0x8086, 0x15B8));
    Sim.Add<sim::PciDevice>(Function("Realtek NIC", 0x1C, 0x10EC, 0x8168));
    // The answers are keyed by PCI device and function. A test can replace one before it calls the
    // hook, as the refusal test does for 0x1F.
    Bios->InstallPciRomAnswers[{0x1F, 0}] = {EFI_SUCCESS, 0};
    Bios->InstallPciRomAnswers[{0x1C, 0}] = {EFI_SUCCESS, 0};
  }
  // The order matters: the image handle and system table are taken from the booted machine, and
  // the driver state is reset before the first hook call, because a call with FALSE has an effect
  // that lasts into later calls.
  void Start() {
    Sim.Boot();
    InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
    ResetDriverState();
  }
  // Lists the install attempts in call order, by the device path text the BIOS recorded. A refused
  // install is listed too, so an empty result means the BIOS was not asked at all.
  std::vector<std::string> Installed() const {
    std::vector<std::string> Devices;
    for (const sim::RomCall &Call : Bios->InstallPciRomCalls) {
      Devices.push_back(Call.Device);
    }
    return Devices;
  }

  sim::LegacyBios *Bios = nullptr;
  sim::FirmwareVolume *Volume = nullptr;
};

// Builds the text of a PCI root followed by function 0 of the device, the form in which RomCall
// names a device, so the two compare as plain strings.
std::string PciText(UINT8 Device) {
  sim::Bytes Path = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(Device, 0)});
  return sim::path::Text(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()));
}
const std::string kOnBoardNic = PciText(0x1F);

// The comparison with a one-element list checks two things: the on-board NIC got its ROM, and the
// Realtek card got none although the second file would fit it.
TEST_F(FvLegacyRoms, TheFirstOfferedFileThatFitsIsInstalledByItsDeviceList) {
  // The header ID 0x1533 fits neither device, so only the list can match. With the structure at
  // 0x1C and the list offset 0x18, the list starts at 0x34: 0x1539 there, 0x15B8 at 0x36 and the
  // ending 0 at 0x38. The match is the second entry, so a search that stopped at the first would
  // fail.
  const Bytes Rom = OptionRom({.Device = 0x1533, .DeviceList = {0x1539, 0x15B8}});
  Volume->AddFile(RawFile(kRomFile0, Rom));
  // The second file fits the Realtek card but is not offered at load.
  Volume->AddFile(RawFile(kRomFile1, OptionRom({.Vendor = 0x10EC, .Device = 0x8168})));
  Start();
  InstallFvLegacyRomsHook(TRUE);
  ASSERT_EQ(Installed(), std::vector<std::string>{kOnBoardNic});
  const sim::RomCall &Call = Bios->InstallPciRomCalls[0];
  EXPECT_TRUE(Call.RomImageAsked && Call.FlagsGiven);
  EXPECT_FALSE(Call.DiskRangeAsked || Call.ShadowAsked) << "no disk range, shadow address or size";
  EXPECT_EQ(Call.Image, Rom) << "the file's image is handed over";
}

// The bytes of the list do name 0x15B8, but the structure's revision is 2, so they must not be
// read as a list. What is left is the header ID 0x1533, which fits neither device.
TEST_F(FvLegacyRoms, ImagesThatDoNotFitAreFreedAndTheNextDeviceTried) {
  Volume->AddFile(RawFile(kRomFile0, OptionRom({.Device = 0x1533, .Revision = 2, .DeviceList = {0x15B8}})));
  Start();
  InstallFvLegacyRomsHook(TRUE);
  EXPECT_TRUE(Installed().empty()) << "revision 2 has no device list";
  // The leak check of the fixture sees that every image read was freed.
}

// The ROM fits the on-board NIC by its header ID, so without the FALSE call the second call would
// install it. The empty result therefore comes from the withdrawal and not from a mismatch.
TEST_F(FvLegacyRoms, KeepRomTableFalseWithdrawsTheFilesForTheRestOfTheBoot) {
  Volume->AddFile(RawFile(kRomFile0, OptionRom({.Device = 0x15B8})));
  Start();
  InstallFvLegacyRomsHook(FALSE);
  InstallFvLegacyRomsHook(TRUE);
  EXPECT_TRUE(Installed().empty());
  EXPECT_EQ(Sim.Trace().Count("FirmwareVolume.ReadSection"), 0u) << "no file is read once withdrawn";
}

TEST_F(FvLegacyRoms, AnImageTheLegacyBiosRefusesIsFreed) {
  Volume->AddFile(RawFile(kRomFile0, OptionRom({.Device = 0x15B8})));
  // Replaces the success answer from SetUp. The install is still attempted and recorded; only its
  // status changes, which leaves the hook holding an image nobody took.
  Bios->InstallPciRomAnswers[{0x1F, 0}] = {EFI_OUT_OF_RESOURCES, 0};
  Start();
  InstallFvLegacyRomsHook(TRUE);
  EXPECT_EQ(Installed(), std::vector<std::string>{kOnBoardNic});
  EXPECT_TRUE(sim::ExpectNoLeaks(Sim)) << "the refused image is not left behind";
}

// Uses a bare machine because the fixture would add a legacy BIOS. A NIC is present and both card
// options are TRUE, so the missing BIOS is the only reason to do nothing; the zero count shows
// that the hooks give up before they list any handles.
TEST(FvLegacyRomsWithoutLegacyBios, DoNothing) {
  sim::Machine M;
  M.Add<sim::PciDevice>(Function("on-board NIC", 0x1F, 0x8086, 0x15B8));
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  ResetDriverState();
  InstallFvLegacyRomsHook(TRUE);
  InstallCardLegacyRomsHook(TRUE, TRUE);
  EXPECT_EQ(M.Trace().Count("LocateHandleBuffer"), 0u);
  EXPECT_TRUE(sim::ExpectNoLeaks(M));
}

// StorageRoms and OtherRoms go to the hook as its two arguments. Installed is the expected outcome
// for the check call as well as for the install call.
struct CardCase {
  const char *Name;
  UINT8 Base, Sub;
  BOOLEAN StorageRoms, OtherRoms;
  std::optional<Bytes> DeviceOptions;  // QV_DeviceOptions; nullopt: absent
  bool Installed;
};

class CardLegacyRoms : public sim::MachineTest, public ::testing::WithParamInterface<CardCase> {};

// A card on bus 3 with its own ROM: whether the legacy BIOS is asked to
// check and install it, after its decoding is enabled.
TEST_P(CardLegacyRoms, FollowTheClassRules) {
  const CardCase &Case = GetParam();
  auto &Bios = Sim.Add<sim::LegacyBios>();
  sim::PciFunction Card = Function("card", 0x1C, 0x1234, 0x5678, Case.Base, Case.Sub);
  // Any bus but 0 would do: the placement test below shows that a card on bus 0 is passed over
  // whatever its class.
  Card.Bus = 3;
  Card.RomImage = OptionRom({.Vendor = 0x1234, .Device = 0x5678});
  auto &Device = Sim.Add<sim::PciDevice>(Card);
  // The two calls answer with different flags, 0x3 and 0x5, so the 0x3 expected as input to the
  // install can only have come from the check.
  Bios.CheckPciRomAnswers[{0x1C, 0}] = {EFI_SUCCESS, 0x3};
  Bios.InstallPciRomAnswers[{0x1C, 0}] = {EFI_SUCCESS, 0x5};
  if (Case.DeviceOptions) {
    Sim.Variables().Put(u"QV_DeviceOptions", kVendor, 7, *Case.DeviceOptions);
  }
  Sim.Boot();
  InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
  InstallCardLegacyRomsHook(Case.StorageRoms, Case.OtherRoms);

  // These are assertions because the code below indexes the first call. A card ruled out by its
  // class must not even be checked, hence the same count for both calls.
  ASSERT_EQ(Bios.InstallPciRomCalls.size(), Case.Installed ? 1u : 0u);
  ASSERT_EQ(Bios.CheckPciRomCalls.size(), Case.Installed ? 1u : 0u);
  if (Case.Installed) {
    // The legacy BIOS takes the ROM from the card's PCI I/O.
    EXPECT_FALSE(Bios.CheckPciRomCalls[0].RomImageAsked || Bios.CheckPciRomCalls[0].RomSizeAsked);
    EXPECT_TRUE(Bios.CheckPciRomCalls[0].FlagsGiven);
    const sim::RomCall &Install = Bios.InstallPciRomCalls[0];
    EXPECT_FALSE(Install.RomImageAsked);
    EXPECT_TRUE(Install.FlagsGiven);
    EXPECT_EQ(Install.FlagsIn, 0x3u) << "the flags CheckPciRom gave";
    // Here the hook asks for the disk range, unlike the firmware volume hook, which passes the
    // image itself and asks for no range.
    EXPECT_TRUE(Install.DiskRangeAsked);
    EXPECT_FALSE(Install.ShadowAsked);
    // One enable and no other operation: decoding is not switched off again after the install.
    EXPECT_EQ(Device.AttributeCalls, std::vector<EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION>{
                                         EfiPciIoAttributeOperationEnable});
    // Operation 2 is Enable, and 0x700 is the sum of the I/O (0x100), memory (0x200) and bus
    // master (0x400) attributes.
    EXPECT_EQ(Sim.Trace().ArgumentsOf("PciIo.Attributes"), std::vector<std::string>{"2 0x700"});
    EXPECT_EQ(Sim.Trace().Sequence({"PciIo.Attributes", "LegacyBios.CheckPciRom", "LegacyBios.InstallPciRom"}),
              (std::vector<std::string>{"PciIo.Attributes", "LegacyBios.CheckPciRom", "LegacyBios.InstallPciRom"}));
  }
}

// This value and the next differ only in the byte at offset 3, which is the one that decides.
// kTooShort ends just before that offset, and its bytes are all 1 so that reading a wrong offset
// would show up as "on".
const Bytes kUsbNicsOn = {0, 0, 0, 1};
const Bytes kUsbNicsOff = {0, 0, 0, 0};
const Bytes kTooShort = {1, 1, 1};

// Cases that expect no ROM turn on the option that does not govern the class, or both, so the
// refusal cannot come from everything being off. The display cases 0x00, 0x02 and 0x80 are refused
// with both options on, while 0x01 follows OtherRoms. Only subclass 0x00 of the network class
// gives way to the USB NICs; 0x80 does not.
INSTANTIATE_TEST_SUITE_P(
    Classes, CardLegacyRoms,
    ::testing::Values(
        CardCase{"SataWithStorageRoms", 0x01, 0x06, TRUE, FALSE, std::nullopt, true},
        CardCase{"SataWithoutStorageRoms", 0x01, 0x06, FALSE, TRUE, std::nullopt, false},
        CardCase{"IntelligentIoIsStorage", 0x0E, 0x00, TRUE, FALSE, std::nullopt, true},
        CardCase{"OtherIntelligentIoIsOther", 0x0E, 0x01, TRUE, FALSE, std::nullopt, false},
        CardCase{"VgaNever", 0x03, 0x00, TRUE, TRUE, std::nullopt, false},
        CardCase{"ThreeDNever", 0x03, 0x02, TRUE, TRUE, std::nullopt, false},
        CardCase{"OtherDisplayNever", 0x03, 0x80, TRUE, TRUE, std::nullopt, false},
        CardCase{"XgaIsOther", 0x03, 0x01, FALSE, TRUE, std::nullopt, true},
        CardCase{"OldVgaNever", 0x00, 0x01, TRUE, TRUE, std::nullopt, false},
        CardCase{"OldOtherIsOther", 0x00, 0x00, FALSE, TRUE, std::nullopt, true},
        CardCase{"EthernetWithOtherRoms", 0x02, 0x00, FALSE, TRUE, std::nullopt, true},
        CardCase{"EthernetWithoutOtherRoms", 0x02, 0x00, TRUE, FALSE, std::nullopt, false},
        CardCase{"EthernetWhileUsbNicsOn", 0x02, 0x00, TRUE, TRUE, kUsbNicsOn, false},
        CardCase{"EthernetWhileUsbNicsOff", 0x02, 0x00, TRUE, TRUE, kUsbNicsOff, true},
        CardCase{"EthernetShortDeviceOptions", 0x02, 0x00, TRUE, TRUE, kTooShort, true},
        CardCase{"OtherNetworkWhileUsbNicsOn", 0x02, 0x80, FALSE, TRUE, kUsbNicsOn, true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// All three devices are SATA controllers and storage ROMs are on, so each would qualify by class;
// each fails exactly one of the other conditions.
TEST(CardLegacyRomsPlacement, NoneForACardOnBus0OrWithoutARomOrWithAnEmptyOne) {
  sim::Machine M;
  auto &Bios = M.Add<sim::LegacyBios>();
  sim::PciFunction OnBus0 = Function("SATA on bus 0", 0x17, 0x8086, 0x2822, 0x01, 0x06);
  OnBus0.RomImage = OptionRom({.Device = 0x2822});
  M.Add<sim::PciDevice>(OnBus0);
  sim::PciFunction NoRom = Function("SATA card without ROM", 0x1C, 0x8086, 0x2823, 0x01, 0x06);
  NoRom.Bus = 2;
  M.Add<sim::PciDevice>(NoRom);
  // A bus driver that left the image pointer but found no bytes.
  sim::PciFunction EmptyRom = Function("SATA card with an empty ROM", 0x1D, 0x8086, 0x2824, 0x01, 0x06);
  EmptyRom.Bus = 4;
  EmptyRom.RomImage = OptionRom({.Device = 0x2824});
  auto &Empty = M.Add<sim::PciDevice>(EmptyRom);
  Bios.InstallPciRomAnswers[{0x17, 0}] = {EFI_SUCCESS, 0};
  Bios.InstallPciRomAnswers[{0x1C, 0}] = {EFI_SUCCESS, 0};
  Bios.InstallPciRomAnswers[{0x1D, 0}] = {EFI_SUCCESS, 0};
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  EFI_PCI_IO_PROTOCOL *EmptyIo = nullptr;
  ASSERT_EQ(HandleProtocol(Empty.Handle(), &EmptyIo), EFI_SUCCESS);
  // PCI I/O exists only after the boot, so the size is cleared here and not in the device's
  // description. The interface is shared, so the hook sees the zero while the image pointer stays
  // set; testing the pointer alone would let this card through.
  EmptyIo->RomSize = 0;
  InstallCardLegacyRomsHook(TRUE, TRUE);
  EXPECT_TRUE(Bios.CheckPciRomCalls.empty());
  EXPECT_TRUE(Bios.InstallPciRomCalls.empty());
  EXPECT_TRUE(sim::ExpectNoLeaks(M));
}

}  // namespace

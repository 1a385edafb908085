/** @file
  The recovery boot: the CMOS bit, the cold reset for a locked drive and
  its marker, the two GPT loaders in their order with the recovery load
  options, and handle values that name nothing.
**/
#include <cstring>

#include "support/RecoveryMachine.h"
#include "bootsteps/BootStatusCode.h"
#include "core/DriverGuids.h"
#include "recovery/LegacyRecoveryBoot.h"
#include "recovery/RecoveryBoot.h"
#include "recovery/RecoveryVariables.h"
#include "sim/devices/LegacyBios.h"

namespace recovery_test {
namespace {

constexpr const char16_t *kOsLoader = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
constexpr const char16_t *kQvLoader = u"\\EFI\\QV\\SystemRecovery\\bootmgfw.efi";
constexpr const char *kOsLoaderName = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
constexpr const char *kQvLoaderName = "\\EFI\\QV\\SystemRecovery\\bootmgfw.efi";

// " /RecoveryBCD" in UTF-16LE with its null.
const Bytes kRecoveryBcd = {' ', 0, '/', 0, 'R', 0, 'e', 0, 'c', 0, 'o', 0, 'v', 0,
                            'e', 0, 'r', 0, 'y', 0, 'B', 0, 'C', 0, 'D', 0, 0,   0};

class RecoveryBootTest : public RecoveryMachine {
 protected:
  // FindRecoveryTarget, then RecoveryBoot when it finds one, as the
  // pre-boot authentication launch runs them.
  sim::RunResult RecoverAsAsked() {
    Sim.Trace().Clear();
    return Sim.Run([] {
      if (FindRecoveryTarget()) {
        RecoveryBoot();
      }
    });
  }
  size_t LoadErrors() {
    size_t Count = 0;
    for (const sim::StatusCodeReport &Report : Sim.StatusCodes().Reports()) {
      Count += Report.Value == BOOT_CODE_LOAD_ERROR;
    }
    return Count;
  }
  void PutHandleVariable(const char16_t *Name, UINT64 Value) {
    Bytes Data(8);
    std::memcpy(Data.data(), &Value, 8);
    Sim.Variables().Put(Name, gPlatformVendorGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Data);
  }
  bool MarkerPresent() { return Sim.Variables().Exists(u"F11ColdReset", gPlatformVendorGuid); }
};

TEST_F(RecoveryBootTest, TheSystemRecoveryLoaderStartsFirstThenTheOsBootManagerWithRecoveryBcd) {
  AttachGptDisk({kOsLoader, kQvLoader});
  AttachSecurityDrive(false);
  StartAndConnect();
  // An MBR target left from earlier in this boot: the GPT target goes alone.
  PutHandleVariable(u"Mbr_OS_Recovery_Handle", reinterpret_cast<UINTN>(DiskHandle(1)));
  ASSERT_TRUE(RecoverAsAsked().Returned);
  EXPECT_EQ(Started(), (std::vector<std::string>{kQvLoaderName, kOsLoaderName}));
  ASSERT_EQ(Runs.size(), 2u);
  EXPECT_EQ(Runs[0].LoadOptions, Bytes{});
  EXPECT_EQ(Runs[1].LoadOptions, kRecoveryBcd);
  EXPECT_FALSE(Sim.Variables().Exists(u"F11RequestVar", gPlatformVendorGuid));
  EXPECT_EQ(sim::LegacyRecoveryArmed(Sim), 0);
}

// A recovery loader that comes back has not taken over, whatever status it
// gives: the operating system's boot manager follows with the recovery BCD.
TEST_F(RecoveryBootTest, ARecoveryLoaderThatReturnsSuccessStillLeadsToTheRecoveryBcd) {
  LoaderStatus = EFI_SUCCESS;
  AttachGptDisk({kOsLoader, kQvLoader});
  StartAndConnect();
  ASSERT_TRUE(RecoverAsAsked().Returned);
  EXPECT_EQ(Started(), (std::vector<std::string>{kQvLoaderName, kOsLoaderName}));
}

TEST_F(RecoveryBootTest, BothLoadersAbsentMeansTwoAttemptsAndAReturn) {
  // A volume recorded earlier in this boot that holds neither loader now.
  AttachGptDisk({u"\\EFI\\BOOT\\BOOTX64.EFI"});
  StartAndConnect();
  PutHandleVariable(u"Gpt_OS_Recovery_Handle", reinterpret_cast<UINTN>(GptVolumeHandle(0)));
  ASSERT_TRUE(Sim.Run([] { RecoveryBoot(); }).Returned);
  EXPECT_EQ(LoadErrors(), 2u);
  EXPECT_TRUE(Started().empty());
}

// A handle variable is the eight bytes of a handle: one of four bytes (read
// whole into the eight) or of twelve (too large to read) names nothing.
TEST_F(RecoveryBootTest, AHandleVariableOfAnotherSizeNamesNothing) {
  StartAndConnect();
  for (const Bytes &Data : {Bytes{0x01, 0x02, 0x03, 0x04}, Bytes(12, 0x01)}) {
    SCOPED_TRACE(Data.size());
    Sim.Variables().Put(u"Gpt_OS_Recovery_Handle", gPlatformVendorGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Data);
    UINT64 Value = 1;
    ASSERT_TRUE(Sim.Run([&] { Value = GetRecoveryHandleVariable(u"Gpt_OS_Recovery_Handle"); }).Returned);
    EXPECT_EQ(Value, 0u);
  }
}

TEST_F(RecoveryBootTest, TheCmosBitIsClearedFirstAndTheOtherBitsKept) {
  Sim.Cmos().Write(0x6B, 0xFF);  // every other bit set, so that each must be kept
  StartAndConnect();
  ASSERT_TRUE(Sim.Run([] { RecoveryBoot(); }).Returned);
  EXPECT_EQ(Sim.Cmos().Read(0x6B), 0xFE);
  EXPECT_TRUE(Started().empty()) << "no handle variable: nothing is booted";
}

TEST_F(RecoveryBootTest, HandleValuesThatNameNoHandleBootNothing) {
  StartAndConnect();
  for (const char16_t *Name : {u"Gpt_OS_Recovery_Handle", u"Mbr_OS_Recovery_Handle"}) {
    SCOPED_TRACE(sim::Utf8(Name));
    PutHandleVariable(Name, 0xDEAD0000BEEF);
    ASSERT_TRUE(Sim.Run([] { RecoveryBoot(); }).Returned);
    EXPECT_TRUE(Started().empty());
    Sim.Variables().Remove(Name, gPlatformVendorGuid);
  }
  EFI_STATUS Status = EFI_SUCCESS;
  ASSERT_TRUE(Sim.Run([&] { Status = BootSystemRecoveryLoader(reinterpret_cast<EFI_HANDLE>(UINTN{0x1000})); }).Returned);
  EXPECT_EQ(Status, EFI_INVALID_PARAMETER);
  ASSERT_TRUE(Sim.Run([&] { Status = BootRecoveryBcd(nullptr); }).Returned);
  EXPECT_EQ(Status, EFI_NOT_STARTED);
}

// ----- The locked drive -----

TEST_F(RecoveryBootTest, ALockedDriveResetsOnceThenBootsWithTheMarkerGone) {
  AttachGptDisk({kQvLoader});
  auto Drive = AttachSecurityDrive(true);
  Sim.Cmos().Write(0x6B, 0x01);
  StartAndConnect();
  sim::RunResult First = RecoverAsAsked();
  ASSERT_TRUE(First.Reset.has_value());
  EXPECT_EQ(First.Reset->Type, EfiResetCold);
  EXPECT_EQ(Sim.Cmos().Read(0x6B), 0x00) << "the CMOS bit is cleared before the reset";
  EXPECT_TRUE(Started().empty()) << "the reset comes before any boot";
  auto Marker = Sim.Variables().Find(u"F11ColdReset", gPlatformVendorGuid);
  ASSERT_TRUE(Marker.has_value());
  EXPECT_EQ(Marker->Attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  EXPECT_EQ(Marker->Data, Bytes{0x00});
  // The discovery request as the drive saw it.
  ASSERT_EQ(Drive->Received.size(), 1u);
  const sim::SecurityCommand &Request = Drive->Received[0];
  EXPECT_EQ(Request.MediaId, 0u);
  EXPECT_EQ(Request.Timeout, 0x1000000u);
  EXPECT_EQ(Request.Protocol, 1);
  EXPECT_EQ(Request.ProtocolSpecificData, 0x0100);
  EXPECT_EQ(Request.BufferSize, 512u);
  EXPECT_TRUE(Request.BufferZeroed);

  // After the reset the search sees the marker and boots at once; the
  // marker goes before the loader starts.
  StartAndConnect();
  sim::RunResult Second = RecoverAsAsked();
  EXPECT_EQ(Started(), std::vector<std::string>{kQvLoaderName});
  std::vector<std::string> Order;
  for (const sim::TraceEntry &Call : Sim.Trace().Entries()) {
    if (Call.Service == "StartImage" || (Call.Service == "SetVariable" && Call.Arguments.rfind("F11ColdReset", 0) == 0)) {
      Order.push_back(Call.Service + (Call.Arguments.find("attr=0x3 size=0") != std::string::npos ? " delete" : ""));
    }
  }
  ASSERT_GE(Order.size(), 2u);
  EXPECT_EQ(Order[0], "SetVariable delete");
  EXPECT_EQ(Order[1], "StartImage");
  // The loader returned; the caller's second recovery boot finds no marker
  // and, the drive still locked, resets again.
  EXPECT_TRUE(Second.Reset.has_value());
  EXPECT_TRUE(MarkerPresent());
}

// A reset whose marker the store refuses would come back at every recovery
// request: without the marker there is no reset, and the recovery boot
// goes on at once.
TEST_F(RecoveryBootTest, AMarkerThatCannotBeWrittenMeansNoReset) {
  AttachGptDisk({kQvLoader});
  AttachSecurityDrive(true);
  Sim.Variables().FailSet(u"F11ColdReset", EFI_OUT_OF_RESOURCES);
  StartAndConnect();
  sim::RunResult R = RecoverAsAsked();
  EXPECT_FALSE(R.Reset.has_value()) << "reset without its marker";
  EXPECT_FALSE(MarkerPresent());
  EXPECT_EQ(Started(), std::vector<std::string>{kQvLoaderName});
}

TEST_F(RecoveryBootTest, TheLastDriveThatAnswersDecides) {
  AttachGptDisk({kQvLoader});
  AttachSecurityDrive(true);
  AttachSecurityDrive(false);
  auto Silent = AttachSecurityDrive(true);
  Silent->Status = EFI_DEVICE_ERROR;
  StartAndConnect();
  ASSERT_TRUE(RecoverAsAsked().Returned);
  EXPECT_FALSE(MarkerPresent());
  EXPECT_EQ(Started(), std::vector<std::string>{kQvLoaderName});
}

TEST_F(RecoveryBootTest, AShortResponseOrThePlatformSettingKeepsTheResetAway) {
  AttachGptDisk({kQvLoader});
  auto Drive = AttachSecurityDrive(true);
  Drive->Discovery.resize(68);
  StartAndConnect();
  ASSERT_TRUE(RecoverAsAsked().Returned) << "a response that stops before byte 68 says nothing";
  EXPECT_FALSE(MarkerPresent());

  Drive->Discovery = sim::TcgDiscoveryResponse(true, true);
  Sim.Pcd().SetBool(0x129, true);
  ASSERT_TRUE(RecoverAsAsked().Returned) << "PCD 0x129 keeps the reset away";
  EXPECT_FALSE(MarkerPresent());
  EXPECT_EQ(Started(), (std::vector<std::string>{kQvLoaderName, kQvLoaderName}));
}

// ----- The MBR target, through the legacy BIOS -----

// A BBS node (device type 2, a hard disk) and the end node.
Bytes BbsHardDiskPath() {
  Bytes Node = {BBS_DEVICE_PATH, BBS_BBS_DP, 13, 0, 0x02, 0x00, 0x00, 0x00, 'D', 'i', 's', 'k', 0};
  Bytes End = {0x7F, 0xFF, 4, 0};
  Node.insert(Node.end(), End.begin(), End.end());
  return Node;
}

class LegacyRecovery : public RecoveryBootTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The SATA disk on port 0 of the second controller, its BBS entry at
  // index 2 behind an entry of another port and one of another controller.
  void DescribeLegacyBios() {
    Bios = &Sim.Add<sim::LegacyBios>();
    Bios->Hdds = {{0, 0x17, 1, 0}};
    sim::BbsEntry OtherPort{.Bus = 0, .Device = 0x17, .Function = 1, .Class = 1, .SubClass = 6,
                            .DeviceType = 2, .Ibv1 = 0x10 | 1, .Ibv2 = 0xFFFF};
    sim::BbsEntry OtherController = OtherPort;
    OtherController.Function = 0;
    OtherController.Ibv1 = 0x10;
    sim::BbsEntry Ours = OtherPort;
    Ours.Ibv1 = 0x10;
    Bios->AddEntry(OtherPort);
    Bios->AddEntry(OtherController);
    Bios->AddEntry(Ours);
  }
  UINTN StoreLegacyOption(UINT16 Index) {
    return Store(NewEntry(u"Disk", BbsHardDiskPath(), LOAD_OPTION_ACTIVE, {static_cast<UINT8>(Index), 0}));
  }
  sim::LegacyBios *Bios = nullptr;
};

TEST_P(LegacyRecovery, EveryOptionOfTheDisksBbsEntryBootsWithTheRecordArmedAsFound) {
  bool Labelled = GetParam();
  Bytes Image = sim::MbrImage(0x77, {{100, 400, 0x07}}, 1024);
  sim::PutNtfsVolume(Image, 100, Labelled ? u"QV_RECOVERY" : u"Windows");
  AttachSecurityDrive(false, Image);
  DescribeLegacyBios();
  StartAndConnect();
  StoreLegacyOption(2);
  StoreLegacyOption(1);
  StoreLegacyOption(2);
  ASSERT_TRUE(RecoverAsAsked().Returned);

  EXPECT_EQ(Bios->LegacyBootCalls.size(), 2u) << "both options of index 2, the first having returned";
  auto Request = Sim.Variables().Find(u"F11RequestVar", gPlatformVendorGuid);
  ASSERT_TRUE(Request.has_value());
  EXPECT_EQ(Request->Attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
  EXPECT_EQ(Request->Data, Bytes{0x00});
  EXPECT_EQ(sim::LegacyRecoveryArmed(Sim), Labelled ? 1 : 0);
  EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), Labelled ? 100u : 0xFFFFFFFFu);
}

// The BBS entry a disk takes by the kind of its node. The disk sits behind
// Pci(0x17,1) on bus 0; every stored option names one index, and the one
// booted tells which index was chosen.
struct BbsChoiceCase {
  const char *Name;
  Bytes DiskNode;
  std::vector<sim::BbsEntry> Entries;
  size_t PlainEntries;  // entries of nothing in particular after Entries
  int Chosen;           // -1: nothing is booted
};

sim::BbsEntry AtOurController(UINT8 Class, UINT8 SubClass, UINT32 Ibv1 = 0, UINT32 Ibv2 = 0) {
  return sim::BbsEntry{.Bus = 0, .Device = 0x17, .Function = 1, .Class = Class, .SubClass = SubClass,
                       .DeviceType = 2, .Ibv1 = Ibv1, .Ibv2 = Ibv2};
}

Bytes NvmeNode() { return {MESSAGING_DEVICE_PATH, 23, 16, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}; }
Bytes VendorNode() { return {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}; }
// Sata(Port, Multiplier, 0)
Bytes SataPmpNode(UINT16 Port, UINT16 Multiplier) {
  return {MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10, 0, static_cast<UINT8>(Port), static_cast<UINT8>(Port >> 8),
          static_cast<UINT8>(Multiplier), static_cast<UINT8>(Multiplier >> 8), 0, 0};
}

class BbsChoice : public RecoveryBootTest, public ::testing::WithParamInterface<BbsChoiceCase> {
 protected:
  void StoreLegacyOption(UINT16 Index) {
    Store(NewEntry(u"Disk", BbsHardDiskPath(), LOAD_OPTION_ACTIVE, {static_cast<UINT8>(Index), 0}));
  }
  sim::LegacyBios *Bios = nullptr;
};

TEST_P(BbsChoice, TheDisksNodeChoosesItsBbsEntry) {
  const BbsChoiceCase &Case = GetParam();
  auto Disk = std::make_shared<sim::Medium>();
  Disk->Data = Bytes(64 * 512, 0);
  Second->Attach("disk", Disk, Case.DiskNode);
  Bios = &Sim.Add<sim::LegacyBios>();
  Bios->Hdds = {{0, 0x17, 1, 0}};
  for (const sim::BbsEntry &Entry : Case.Entries) {
    Bios->AddEntry(Entry);
  }
  for (size_t Index = 0; Index < Case.PlainEntries; Index++) {
    Bios->AddEntry(sim::BbsEntry{.Class = 3, .DeviceType = 2});
  }
  StartAndConnect();
  size_t Count = Case.Entries.size() + Case.PlainEntries;
  for (size_t Index = 0; Index <= Count; Index++) {
    StoreLegacyOption(static_cast<UINT16>(Index));
  }
  EFI_HANDLE Handle = Sim.Handles().FindByDevicePath(
      sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 1), Case.DiskNode}));
  ASSERT_NE(Handle, nullptr);
  ASSERT_TRUE(Sim.Run([&] { LegacyBootRecoveryDisk(Handle); }).Returned);
  if (Case.Chosen < 0) {
    EXPECT_TRUE(Bios->LegacyBootCalls.empty());
    return;
  }
  ASSERT_EQ(Bios->LegacyBootCalls.size(), 1u);
  ASSERT_GE(Bios->LegacyBootCalls[0].LoadOptions.size(), 2u);
  EXPECT_EQ(Bios->LegacyBootCalls[0].LoadOptions[0], Case.Chosen);
}

sim::BbsEntry OnBus(sim::BbsEntry Entry, UINT32 Bus) {
  Entry.Bus = Bus;
  return Entry;
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, BbsChoice,
    ::testing::Values(
        // NVMe: mass storage 01/08 at the disk's controller; another bus, or
        // another subclass at the same controller, is not it.
        BbsChoiceCase{"Nvme", NvmeNode(),
                      {OnBus(AtOurController(1, 8), 1), AtOurController(1, 6), AtOurController(1, 8)}, 0, 2},
        BbsChoiceCase{"NvmeWithoutItsEntry", NvmeNode(), {OnBus(AtOurController(1, 8), 1), AtOurController(1, 6)}, 0, -1},
        // A vendor (RAID) node: index 21 once the table has more than 21 entries.
        BbsChoiceCase{"VendorNode", VendorNode(), {}, 23, 21},
        BbsChoiceCase{"VendorNodeWith21Entries", VendorNode(), {}, 21, -1},
        // SATA: the port and the multiplier port both count.
        BbsChoiceCase{"SataMultiplierPort", SataPmpNode(3, 0),
                      {AtOurController(1, 6, 0x10 | 3, 1), AtOurController(1, 6, 0x10 | 2, 0),
                       OnBus(AtOurController(1, 6, 0x10 | 3, 0), 2), AtOurController(1, 6, 0x10 | 3, 0)},
                      0, 3}),
    [](const ::testing::TestParamInfo<BbsChoiceCase> &Info) { return Info.param.Name; });

INSTANTIATE_TEST_SUITE_P(Targets, LegacyRecovery, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                           return Info.param ? "LabelledPartition" : "StorageSecurityStandIn";
                         });

TEST_F(LegacyRecovery, WithoutTheLegacyRegionNothingIsArmedRequestedOrBooted) {
  Region->UnLockStatus = EFI_DEVICE_ERROR;
  AttachSecurityDrive(false);
  DescribeLegacyBios();
  StartAndConnect();
  StoreLegacyOption(2);
  ASSERT_TRUE(RecoverAsAsked().Returned);
  EXPECT_TRUE(Bios->LegacyBootCalls.empty());
  EXPECT_FALSE(Sim.Variables().Exists(u"F11RequestVar", gPlatformVendorGuid));
}

}  // namespace
}  // namespace recovery_test

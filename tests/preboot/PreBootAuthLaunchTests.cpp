/** @file
  The pre-boot authentication launch before a disk boot: when it runs,
  what the vendor's launcher gets, the setting, bracket and TPL around it,
  the data block's end, and what each result brings before the option asked
  for boots: the recovery boot (GPT loaders, locked drive), the built-in
  application.
**/
#include <algorithm>
#include <cstring>

#include "support/PreBootMachine.h"
#include "preboot/PreBootAuthLaunch.h"
#include "bootsteps/BootStatusCode.h"
#include "core/DriverGuids.h"
#include "sim/devices/FirmwareVolume.h"

namespace preboot_test {
namespace {

using recovery_test::LoaderImage;

// Boots a disk option and examines what happens before it starts: whether the vendor's launcher is
// called, under what conditions, and what its result brings about. A test arranges disks,
// variables and Launcher->Result, calls Start and then BootTheDiskOption, and reads the records
// left in the launcher, in Runs and in Started(). Outcome tells a boot that returned from one that
// ended in a reset. The data block is followed through the pool's record of freed blocks, which
// keeps the bytes they held when they were freed.
class PreBootLaunch : public PreBootMachine {
 protected:
  size_t LoadErrors() {
    return std::count_if(Sim.StatusCodes().Reports().begin(), Sim.StatusCodes().Reports().end(),
                         [](const sim::StatusCodeReport &R) { return R.Value == BOOT_CODE_LOAD_ERROR; });
  }
  const std::vector<sim::PoolAccounting::FreedBlock> &Freed() { return Sim.Pool().FreedWatched(); }
};

TEST_F(PreBootLaunch, NotArmedAnnouncesTheFilterAndSearchesNoVolume) {
  // Without this variable the launch is not armed. The support variable is still written, so its
  // presence alone does not mean that an application will run.
  Sim.Variables().Remove(u"FilterBootOrder", kFilterGuid);
  Start();
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  auto Support = Sim.Variables().Find(u"FilterBootOrderSupport", kFilterGuid);
  ASSERT_TRUE(Support.has_value());
  EXPECT_EQ(Support->Attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
  EXPECT_EQ(Support->Data, Bytes{0x01});
  // Not a single open: the decision falls before the search for the application touches a volume.
  EXPECT_EQ(AppVolume->Opens, 0u);
  EXPECT_TRUE(Launcher->Calls.empty());
  EXPECT_TRUE(TheOptionBooted());
}

TEST_F(PreBootLaunch, TheSearchStopsAtTheVolumeHoldingTheApplication) {
  // The order of attachment is the order of the search, so this volume is visited before the one
  // with the application and the last one after it.
  auto Empty = AttachGptDisk({});
  AttachAppVolume();
  auto After = AttachGptDisk({kQvLoader});
  Start();
  BootTheDiskOption();
  EXPECT_GT(Volume->Opens, 0u) << "the fixed disk's volume comes first";
  EXPECT_GT(Empty->Opens, 0u);
  EXPECT_EQ(After->Opens, 0u);
  for (const auto &Tree : {Volume, Empty, AppVolume}) {
    // The search closes what it opened, on the volumes without the application as well as on the
    // one that has it.
    EXPECT_EQ(Tree->OpenFiles, 0);
  }
  EXPECT_EQ(Launcher->Calls.size(), 1u);
}

// The parameter is the value of the setting before the launch.
class PreBootSetting : public PreBootLaunch, public ::testing::WithParamInterface<bool> {};

TEST_P(PreBootSetting, ASuccessfulLaunchRunsInItsBracketAtApplicationLevelAndWipesTheBlock) {
  Sim.Pcd().SetBoolEx(kPiSettingSpace, kPiSetting, GetParam());
  // Recorded from inside the launcher, because by the time the boot returns the setting is
  // restored and the bracket is closed.
  bool SettingDuringLaunch = false;
  std::vector<std::pair<std::string, EFI_GUID>> BracketAtLaunch;
  Launcher->WhileRunning = [&](sim::Machine &M) {
    SettingDuringLaunch = M.Pcd().GetBoolEx(kPiSettingSpace, kPiSetting);
    // A copy of the calls made so far; it must hold Begin and not yet End.
    BracketAtLaunch = Interaction->Calls;
  };
  Start();
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  ASSERT_EQ(Launcher->Calls.size(), 1u);
  const sim::PreBootLaunchCall &Call = Launcher->Calls[0];
  EXPECT_EQ(Call.Path, u"EFI\\Winmagic\\wmsinit64.efi");
  EXPECT_TRUE(Call.DataIsTheBlock);
  // The launcher sees the data intact, so the wipe can only come after its call.
  EXPECT_EQ(Call.Data, kSecret);
  EXPECT_EQ(Call.Tpl, TPL_APPLICATION);
  EXPECT_TRUE(SettingDuringLaunch);
  EXPECT_EQ(Sim.Pcd().GetBoolEx(kPiSettingSpace, kPiSetting), GetParam()) << "the setting is put back";
  ASSERT_EQ(BracketAtLaunch.size(), 1u);
  EXPECT_EQ(BracketAtLaunch[0].first, "Begin");
  ASSERT_EQ(Interaction->Calls.size(), 2u);
  EXPECT_EQ(Interaction->Calls[1].first, "End");
  EXPECT_EQ(std::memcmp(&Interaction->Calls[1].second, &gManageabilityDriverGuid, sizeof(EFI_GUID)), 0);
  // Exactly one watched block was freed, and its bytes at that moment were all zero.
  ASSERT_EQ(Freed().size(), 1u);
  EXPECT_EQ(Freed()[0].Bytes, Bytes(kSecret.size(), 0)) << "the block is wiped before it is freed";
  EXPECT_TRUE(Dialog->Calls.empty());
  EXPECT_TRUE(TheOptionBooted());
}

// Both starting values are needed: with false alone, putting the setting back could not be told
// from simply switching it off, and with true alone a launch that never touched it would pass.
INSTANTIATE_TEST_SUITE_P(SettingBefore, PreBootSetting, ::testing::Bool());

// The launch comes after the ready-to-boot progress code and before the
// ready-to-boot signal.
TEST_F(PreBootLaunch, TheLaunchComesBetweenTheReadyToBootCodeAndSignal) {
  Start();
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  std::vector<std::string> Order;
  for (const sim::TraceEntry &Call : Sim.Trace().Entries()) {
    // Keeps only three kinds of trace entry. CreateEventEx marks the ready-to-boot signal, since
    // signalling an event group creates an event of that group.
    if (Call.Service == "PreBootAppLaunch.Launch" || Call.Service == "CreateEventEx" ||
        (Call.Service == "StatusCode.ReportStatusCode" && Call.Arguments.find("0x3051001") != std::string::npos)) {
      Order.push_back(Call.Service);
    }
  }
  // Comparing the whole list also shows that each of the three happened once.
  EXPECT_EQ(Order, (std::vector<std::string>{"StatusCode.ReportStatusCode", "PreBootAppLaunch.Launch", "CreateEventEx"}));
}

// Options that boot without pre-boot authentication: embedded network
// devices, network, USB (each still announces the filter); a disk file
// path is launched for.
struct ExemptCase {
  const char *Name;
  Bytes Path;
  bool Launched;
  // Only the removable row sets it. That row has the same path as the DiskFile row, so the flag
  // alone must be enough to prevent the launch.
  UINT32 PlatformFlags = 0;
};

class ExemptOptions : public PreBootLaunch, public ::testing::WithParamInterface<ExemptCase> {};

TEST_P(ExemptOptions, OnlyFixedDiskOptionsLaunchTheApplication) {
  Start();
  BOOT_ENTRY &Entry = NewEntry(u"Option", GetParam().Path);
  Entry.PlatformFlags = GetParam().PlatformFlags;
  // Calls BootOption directly on the new entry, so the device path and flags of the row are what
  // the launch decision sees.
  ASSERT_TRUE(Sim.Run([&] { BootOption(&Entry); }).Returned);
  EXPECT_EQ(Launcher->Calls.size(), GetParam().Launched ? 1u : 0u);
}

// Appends the node that ends a whole device path: type 0x7F, subtype 0xFF, length 4. The BBS rows
// need it because they are written as raw bytes.
Bytes WithEnd(Bytes Nodes) {
  Nodes.insert(Nodes.end(), {0x7F, 0xFF, 4, 0});
  return Nodes;
}

// The two BBS rows differ in the device type, 0x06 for embedded network and 0x02 for hard disk,
// and in the description. Their length of 12 is eight fixed bytes and a four-byte text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ExemptOptions,
    ::testing::Values(
        ExemptCase{"EmbeddedNetworkBbs", WithEnd({BBS_DEVICE_PATH, BBS_BBS_DP, 12, 0, 0x06, 0x00, 0x00, 0x00, 'N', 'e', 't', 0}), false},
        ExemptCase{"HardDiskBbs", WithEnd({BBS_DEVICE_PATH, BBS_BBS_DP, 12, 0, 0x02, 0x00, 0x00, 0x00, 'H', 'D', 'D', 0}), true},
        ExemptCase{"Usb", sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x14, 0),
                                            {MESSAGING_DEVICE_PATH, MSG_USB_DP, 0, 0, 1, 0},
                                            sim::path::FileNode(u"\\EFI\\BOOT\\BOOTX64.EFI")}), false},
        ExemptCase{"Ipv4", sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x19, 0),
                                             Bytes{MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}), false},
        ExemptCase{"DiskFile", boot_test::BootOptionMachine::DiskFilePath(boot_test::kLoaderFile), true},
        ExemptCase{"RemovableMedia", boot_test::BootOptionMachine::DiskFilePath(boot_test::kLoaderFile), false,
                   BOOT_DEVICE_CLASS_REMOVABLE}),
    [](const ::testing::TestParamInfo<ExemptCase> &Info) { return Info.param.Name; });

// A caller above TPL_APPLICATION: the application runs at TPL_APPLICATION
// and the caller gets its own level back.
TEST_F(PreBootLaunch, TheLaunchRunsAtApplicationLevelAndTheCallersLevelComesBack) {
  Start();
  EFI_TPL After = 0;
  ASSERT_TRUE(Sim.Run([&] {
                   EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
                   PreBootAuthLaunch();
                   // RaiseTPL returns the level it replaces, so raising to the highest level and
                   // restoring at once reads the current one.
                   After = gBS->RaiseTPL(TPL_HIGH_LEVEL);
                   gBS->RestoreTPL(After);
                   // Returns to the level from before the test's own raise.
                   gBS->RestoreTPL(Old);
                 }).Returned);
  ASSERT_EQ(Launcher->Calls.size(), 1u);
  EXPECT_EQ(Launcher->Calls[0].Tpl, TPL_APPLICATION);
  EXPECT_EQ(After, TPL_CALLBACK);
}

TEST_F(PreBootLaunch, WithoutTheDataProtocolTheLaunchGetsNoBlock) {
  WithDataProvider = false;
  Start();
  BootTheDiskOption();
  // Missing data does not cancel the launch; the application still runs.
  ASSERT_EQ(Launcher->Calls.size(), 1u);
  EXPECT_TRUE(Launcher->Calls[0].DataIsTheBlock) << "a null pointer and size 0";
  EXPECT_TRUE(TheOptionBooted());
}

// Whatever allocation fails on the way (the dialog's lines, the string
// lookups, the boot of the option after it), a block handed out is wiped
// and freed before the launch returns.
TEST_F(PreBootLaunch, TheBlockIsWipedAndFreedWhateverAllocationFails) {
  // An error result brings up the dialog, so that its allocations are among those made to fail.
  Launcher->Result = 0xFF0F;
  // Each round makes a different allocation fail, counted from the start of the boot.
  for (uint64_t Failing = 1; Failing <= 60; Failing++) {
    SCOPED_TRACE(Failing);
    Start();
    Sim.ConIn().Press(0, u'\r');
    // The records grow from round to round, so the checks work on differences.
    size_t FreedBefore = Freed().size();
    unsigned HandedBefore = DataProvider->Calls;
    // The position is absolute: with 200 attempts made so far and Failing at 3, the 203rd
    // allocation fails.
    BootTheDiskOption([&] { Sim.Pool().FailAllocation(Sim.Pool().Attempts() + Failing); });
    ASSERT_TRUE(Outcome.Returned);
    // The provider can be called and still hand out nothing when its own allocation is the one
    // that fails; then there is no block to free.
    bool Handed = DataProvider->Calls > HandedBefore && DataProvider->HandedOut != nullptr;
    ASSERT_EQ(Freed().size() - FreedBefore, Handed ? 1u : 0u);
    if (Handed) {
      EXPECT_EQ(Freed().back().Bytes, Bytes(kSecret.size(), 0));
    }
  }
}

// ----- 0xFF01: the recovery boot -----

TEST_F(PreBootLaunch, RecoveryFromTheSystemRecoveryCopyThenTheOptionAskedFor) {
  Launcher->Result = 0xFF01;
  AttachGptDisk({kQvLoader});
  // A recovery loader that starts an operating system never returns: the
  // block must be gone before it starts.
  size_t FreedWhenTheLoaderStarted = 0;
  for (const sim::ImageSpec &Spec : Sim.RegisteredImages()) {
    if (Spec.Name == sim::Utf8(kQvLoader)) {
      auto &Loader = const_cast<sim::ImageSpec &>(Spec);
      // Inner copies the original entry before the assignment replaces it. The wrapper notes how
      // many blocks are freed at that moment and then runs the loader as before.
      Loader.Entry = [this, &FreedWhenTheLoaderStarted, Inner = Loader.Entry](sim::Machine &M, EFI_HANDLE Image) {
        FreedWhenTheLoaderStarted = Freed().size();
        return Inner(M, Image);
      };
    }
  }
  // Arms the legacy recovery record with a known start sector. The checks further down find both
  // values unchanged, which shows that the GPT loader was used without consuming the record.
  sim::SetLegacyRecoveryRecordBytes(Sim, 1, 0x1234);
  Start();
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  EXPECT_EQ(FreedWhenTheLoaderStarted, 1u) << "the block is wiped and freed before the recovery boot";
  EXPECT_EQ(Started(), (std::vector<std::string>{sim::Utf8(kQvLoader), sim::Utf8(boot_test::kLoaderFile)}));
  ASSERT_EQ(Runs.size(), 2u);
  // The recovery boot runs under a number of its own, which must not remain in BootCurrent for the
  // option asked for.
  EXPECT_NE(Runs[0].BootCurrent, Runs[1].BootCurrent);
  EXPECT_EQ(Runs[1].BootCurrent, (Bytes{0x00, 0x00})) << "the option asked for boots under its own number";
  EXPECT_EQ(Launcher->Calls.size(), 1u) << "the recovery boot does not launch the application again";
  EXPECT_TRUE(Region->Calls.empty()) << "the MBR search never ran";
  EXPECT_FALSE(Sim.Variables().Exists(u"Mbr_OS_Recovery_Handle", gPlatformVendorGuid));
  EXPECT_EQ(sim::LegacyRecoveryArmed(Sim), 1);
  EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), 0x1234u);
  ASSERT_EQ(Freed().size(), 1u);
  EXPECT_EQ(Freed()[0].Bytes, Bytes(kSecret.size(), 0));
}

TEST_F(PreBootLaunch, RecoveryWithoutATargetMakesNoRecoveryBoot) {
  Launcher->Result = 0xFF01;
  // Set beforehand as a witness: a recovery boot would clear it.
  Sim.Cmos().Write(0x6B, 0x01);
  Start();
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  EXPECT_EQ(Sim.Cmos().Read(0x6B), 0x01) << "the recovery boot, which clears the bit, did not run";
  EXPECT_EQ(Started(), std::vector<std::string>{sim::Utf8(boot_test::kLoaderFile)});
}

TEST_F(PreBootLaunch, RecoveryWithBothLoadersUnreadableTriesTwiceThenBootsTheOption) {
  Launcher->Result = 0xFF01;
  // Directories of the loaders' names: the volume is taken, no image loads.
  auto Tree = AttachGptDisk({});
  Tree->AddDirectory(kQvLoader);
  Tree->AddDirectory(kOsLoader);
  Start();
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  // One load error for each of the two loader names.
  EXPECT_EQ(LoadErrors(), 2u);
  EXPECT_EQ(Started(), std::vector<std::string>{sim::Utf8(boot_test::kLoaderFile)});
}

TEST_F(PreBootLaunch, ALockedDriveResetsBeforeAnyBootAndRecoversOnTheNextBoot) {
  Launcher->Result = 0xFF01;
  AttachGptDisk({kQvLoader});
  AttachSecurityDrive(true);
  Start();
  BootTheDiskOption();
  // The boot ends in a reset instead of returning, and no image has been started by then.
  ASSERT_TRUE(Outcome.Reset.has_value());
  EXPECT_EQ(Outcome.Reset->Type, EfiResetCold);
  EXPECT_TRUE(Started().empty());
  // The marker is left in a variable so that the next boot knows the reset has already been made.
  EXPECT_TRUE(Sim.Variables().Exists(u"F11ColdReset", gPlatformVendorGuid));

  Start();
  // Drops the first boot's record; the variables keep their values across the second Start.
  Launcher->Calls.clear();
  BootTheDiskOption();
  EXPECT_FALSE(Started().empty());
  EXPECT_EQ(Started().front(), sim::Utf8(kQvLoader)) << "the recovery boot is made";
  // The marker went before that boot; the loader returned, the second
  // recovery boot found no marker and, the drive still locked, reset again.
  EXPECT_TRUE(Outcome.Reset.has_value());
}

// ----- 0xFF02: the built-in application -----

constexpr EFI_GUID kFirmwareVolume = {0x7A9354D9, 0x0468, 0x444A, {0x81, 0xCE, 0x0B, 0xF6, 0x17, 0xD8, 0x90, 0xDF}};
constexpr EFI_GUID kBuiltInApp = {0x9D8243E8, 0x8381, 0x453D, {0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCA}};
// Differs from kBuiltInApp in the last byte only, so the whole GUID has to be compared.
constexpr EFI_GUID kOtherApp = {0x9D8243E8, 0x8381, 0x453D, {0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCB}};

struct BuiltInCase {
  const char *Name;
  EFI_GUID File;
  // The mark that singles out the application's option is carried here.
  Bytes OptionalData;
  bool Booted;
};

class BuiltInApp : public PreBootLaunch, public ::testing::WithParamInterface<BuiltInCase> {};

TEST_P(BuiltInApp, BootsOnlyTheMarkedOptionOfTheApplication) {
  const BuiltInCase &Case = GetParam();
  Launcher->Result = 0xFF02;
  Bytes Image = LoaderImage(0x77);
  sim::FvFile File;
  File.Name = Case.File;
  // 0x10 is the section type of a PE32 image.
  File.Sections = {{0x10, Image}};
  Sim.Add<sim::FirmwareVolume>("volume", sim::path::Build({sim::FvNode(kFirmwareVolume)})).AddFile(File);
  // Ties the image's bytes to a name that Started() can report.
  RegisterLoader("built-in application", Image);
  Start();
  // The path names the volume and then the file in it, and the option is an active one of the
  // application category.
  BOOT_ENTRY &App = NewEntry(u"Built-in", sim::path::Build({sim::FvNode(kFirmwareVolume), sim::FvFileNode(Case.File)}),
                             LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP, Case.OptionalData);
  // Stored so that the launch can find the option by itself; the test boots only the disk option.
  Store(App);
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  std::vector<std::string> Expected;
  if (Case.Booted) {
    Expected.push_back("built-in application");
  }
  // The option asked for boots last in each case, with or without the application before it.
  Expected.push_back(sim::Utf8(boot_test::kLoaderFile));
  EXPECT_EQ(Started(), Expected);
  ASSERT_FALSE(Runs.empty());
  EXPECT_FALSE(Runs.back().BootCurrent.empty()) << "the option asked for boots with BootCurrent set";
  if (Case.Booted) {
    // Two different options ran, so their numbers must differ.
    EXPECT_NE(Runs.back().BootCurrent, Runs.front().BootCurrent);
  }
}

// The mark is exactly the two bytes F9 00. Two zero bytes more, another first byte or another file
// each rule the option out.
INSTANTIATE_TEST_SUITE_P(
    Options, BuiltInApp,
    ::testing::Values(BuiltInCase{"Marked", kBuiltInApp, {0xF9, 0x00}, true},
                      BuiltInCase{"MarkedFourBytes", kBuiltInApp, {0xF9, 0x00, 0x00, 0x00}, false},
                      BuiltInCase{"OtherMark", kBuiltInApp, {0xF8, 0x00}, false},
                      BuiltInCase{"OtherFile", kOtherApp, {0xF9, 0x00}, false}),
    [](const ::testing::TestParamInfo<BuiltInCase> &Info) { return Info.param.Name; });

// Of two options of the application, the first in BootOrder is booted.
TEST_F(PreBootLaunch, TheFirstOfTwoBuiltInApplicationOptionsBoots) {
  Launcher->Result = 0xFF02;
  Bytes Image = LoaderImage(0x77);
  sim::FvFile File;
  File.Name = kBuiltInApp;
  File.Sections = {{0x10, Image}};
  Sim.Add<sim::FirmwareVolume>("volume", sim::path::Build({sim::FvNode(kFirmwareVolume)})).AddFile(File);
  RegisterLoader("built-in application", Image);
  Start();
  Bytes Path = sim::path::Build({sim::FvNode(kFirmwareVolume), sim::FvFileNode(kBuiltInApp)});
  UINTN First = Store(NewEntry(u"Built-in", Path, LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP, {0xF9, 0x00}));
  // Same path and same mark, so only the position in BootOrder separates the two.
  Store(NewEntry(u"Built-in again", Path, LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP, {0xF9, 0x00}));
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  // One run for the application and one for the disk option; the second application option is left
  // alone.
  ASSERT_EQ(Runs.size(), 2u);
  // BootCurrent holds the option number as two bytes, low byte first.
  EXPECT_EQ(Runs.front().BootCurrent, (Bytes{static_cast<UINT8>(First), 0}));
}

// ----- No launcher -----

TEST_F(PreBootLaunch, WithoutALauncherTheApplicationCountsAsNotFound) {
  WithLauncher = false;
  // With this setting on, a result of not found shows its dialog, which makes the missing launcher
  // visible.
  Sim.Pcd().SetBool(0x129, true);
  Start();
  Sim.ConIn().Press(0, u'\r');
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  ASSERT_EQ(Dialog->Calls.size(), 1u);
  // Three lines mean the not-found text; an error would show four.
  EXPECT_EQ(Dialog->Calls[0].Lines.size(), 3u);
  EXPECT_EQ(DataProvider->Calls, 0u) << "no data block is taken for a launch that cannot happen";
  EXPECT_TRUE(TheOptionBooted());
}

}  // namespace
}  // namespace preboot_test

/** @file
  Booting one option: the whole flow of a UEFI option in its order, and
  each of its branches and failures.
**/
#include <algorithm>
#include <cstring>

#include "core/DriverState.h"
#include "support/BootOptionMachine.h"
#include "bootmodel/PlatformBootLists.h"
#include "paths/DevicePathConnect.h"
#include "bootsteps/MemoryTypeInformation.h"
#include "paths/UsbHostControllers.h"
#include "core/PlatformPcd.h"
#include "sim/devices/FirmwareVolume.h"
#include "sim/devices/PciDevice.h"
#include "sim/devices/UsbHostController.h"
#include "entry/ManageabilityEntry.h"

namespace boot_test {
namespace {

// The boot flow's firmware calls as readable steps; calls of no interest
// give an empty label.
std::string StepOf(const sim::TraceEntry &Call) {
  // The first matching line decides the label. Tests compare these labels literally, so a changed
  // text here changes the expected lists below.
  const std::string &S = Call.Service, &A = Call.Arguments;
  if (S == "GetVariable" && A.rfind("QV_", 0) == 0) return "permission";
  // Setting a variable with size 0 deletes it. For a real write the label keeps the text from
  // "attr=" on, so a test also pins the attributes and the size: "attr=0x6 size=2" is a volatile
  // variable with boot-service and runtime access holding one 16-bit number.
  if (S == "SetVariable" && A.rfind("BootCurrent", 0) == 0) return A.find("size=0") != std::string::npos ? "BootCurrent deleted" : "BootCurrent " + A.substr(A.find("attr="));
  if (S == "SetVariable" && A.rfind("BootNext", 0) == 0) return "BootNext deleted";
  if (S == "StatusCode.ReportStatusCode") return "report " + A;
  if (S == "CreateEventEx") return A.find("EventReadyToBoot") != std::string::npos ? "ready-to-boot event" : "";
  if (S == "SignalEvent" || S == "CloseEvent" || S == "LoadImage" || S == "StartImage" || S == "UnloadImage") return S;
  // The text up to the first space is the timeout in seconds, so arming reads "watchdog 300" and
  // disarming "watchdog 0".
  if (S == "SetWatchdogTimer") return "watchdog " + A.substr(0, A.find(' '));
  if (S == "BootReturnNotify.Notify" || S == "MessageDialog.Show" || S == "NetworkBootPrepare.Prepare") return S;
  if (S == "ConOut.ClearScreen") return "clear screen";
  if (S.rfind("BootSetting.", 0) == 0) return S + " " + A;
  return "";
}

// Turns the simulator's trace of one boot into a short list of steps. Boot clears the trace, runs
// the option and leaves its calls for Steps to read, so Steps must be called before anything else
// clears the trace.
class BootOptionFlow : public BootOptionMachine {
 protected:
  // The steps since the trace was last cleared, repeated permission reads
  // folded into one.
  std::vector<std::string> Steps() {
    std::vector<std::string> Out;
    for (const sim::TraceEntry &Call : Sim.Trace().Entries()) {
      std::string Step = StepOf(Call);
      // Just neighbouring permission reads are folded. A permission read after another step is
      // kept, so a second check later in the flow would show up in the list.
      if (!Step.empty() && !(Step == "permission" && !Out.empty() && Out.back() == Step)) {
        Out.push_back(Step);
      }
    }
    return Out;
  }
  // Boots Entry with a fresh trace.
  void Boot(BOOT_ENTRY &Entry) {
    Sim.Trace().Clear();
    sim::RunResult R = Sim.Run([&] { BootOption(&Entry); });
    // A fatal assertion leaves this helper but not the test that called it, so the test's own
    // checks still run after it.
    ASSERT_TRUE(R.Returned);
  }
  // The two bytes of optional data are what the image must later receive as its load options. The
  // reference lets a test read the status that the boot writes into the entry.
  BOOT_ENTRY &StoredLoaderEntry(UINT32 Attributes = LOAD_OPTION_ACTIVE) {
    BOOT_ENTRY &Entry = NewEntry(u"Vendor OS", DiskFilePath(kLoaderFile), Attributes, {0xAB, 0xCD});
    Store(Entry);
    return Entry;
  }
};

// ----- The whole flow -----

TEST_F(BootOptionFlow, AUefiOptionBootsThroughEveryStepInOrder) {
  AddLoader(kLoaderFile, 1);
  StartDriver();
  BOOT_ENTRY &Entry = StoredLoaderEntry();
  ASSERT_EQ(Entry.Number, 0u);
  Boot(Entry);

  // The order is the point of this test. BootCurrent is written before the image starts, because
  // the image reads it, and deleted after it returns. The watchdog is armed between load and
  // start, so loading does not run under it, and it is disarmed before the return is notified.
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "permission",
                         "BootCurrent attr=0x6 size=2",
                         "report 0x1 0x3051001",
                         "ready-to-boot event",
                         "SignalEvent",
                         "CloseEvent",
                         "report 0x1 0x3058000",
                         "LoadImage",
                         "watchdog 300",
                         "report 0x1 0x3058001",
                         "StartImage",
                         "watchdog 0",
                         "BootReturnNotify.Notify",
                         "BootCurrent deleted",
                         "clear screen",
                     }));
  EXPECT_EQ(Entry.BootStatus, EFI_SUCCESS);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].LoadOptions, (Bytes{0xAB, 0xCD}));
  EXPECT_TRUE(Runs[0].ParentHandleNull);
  // Option number 0 as two little-endian bytes, read while the image was running. The next check
  // finds the variable gone after the return.
  EXPECT_EQ(Runs[0].BootCurrent, (Bytes{0x00, 0x00}));
  EXPECT_FALSE(Sim.Variables().Exists(u"BootCurrent", gEfiGlobalVariableGuid));
  // Every report names the driver as caller, instance 0.
  for (const sim::StatusCodeReport &Report : Sim.StatusCodes().Reports()) {
    EXPECT_EQ(Report.Instance, 0u);
    ASSERT_TRUE(Report.CallerId.has_value());
    EXPECT_EQ(memcmp(&*Report.CallerId, &gManageabilityDriverGuid, sizeof(EFI_GUID)), 0);
  }
  ASSERT_EQ(ReturnNotify->Calls.size(), 1u);
  EXPECT_TRUE(ReturnNotify->Calls[0].ThisWasInterface);
  EXPECT_EQ(ReturnNotify->Calls[0].Arguments, (std::vector<UINTN>{0, 0, 0, 0, 0}));
  // One call arms the watchdog and one disarms it.
  ASSERT_EQ(Sim.Events().WatchdogCalls().size(), 2u);
  EXPECT_EQ(Sim.Events().WatchdogCalls()[0].Code, 0u);
  // The image is loaded as the boot manager loads a boot option (boot
  // policy TRUE), and ready-to-boot is signalled through an event of
  // TPL_CALLBACK.
  std::vector<bool> Policies;
  for (const sim::ImageEvent &Event : Sim.LoadedImages().History()) {
    if (Event.What == "LoadImage") {
      Policies.push_back(Event.BootPolicy);
    }
  }
  // Comparing the whole vector checks two things: there was exactly one LoadImage, and its policy
  // was TRUE.
  EXPECT_EQ(Policies, std::vector<bool>{true});
  std::vector<std::string> Events = Sim.Trace().ArgumentsOf("CreateEventEx");
  ASSERT_EQ(Events.size(), 1u);
  // TPL_CALLBACK is 8. The space after the digit keeps a longer number that begins with 8 from
  // matching.
  EXPECT_NE(Events[0].find("tpl=8 "), std::string::npos) << Events[0];
}

TEST_F(BootOptionFlow, TheBootNextOptionDeletesBootNextBeforeBootCurrentIsWritten) {
  AddLoader(kLoaderFile, 1);
  StartDriver();
  BOOT_ENTRY &Entry = StoredLoaderEntry();
  Sim.Variables().Put(u"BootNext", gEfiGlobalVariableGuid, 7, {0x00, 0x00});
  // The mark in the entry tells the boot that this option came from BootNext. The variable set
  // above holds the same number, 0.
  Entry.BootNextMark = TRUE;
  Boot(Entry);
  std::vector<std::string> S = Steps();
  ASSERT_GE(S.size(), 3u);
  // S[0] is the permission check, so the deletion is the first change the boot makes. An option
  // that hangs or resets the machine is then not chosen by BootNext again.
  EXPECT_EQ(S[1], "BootNext deleted");
  EXPECT_EQ(S[2], "BootCurrent attr=0x6 size=2");
  EXPECT_FALSE(Sim.Variables().Exists(u"BootNext", gEfiGlobalVariableGuid));
}

// An option that is stored nowhere is written under the lowest number that
// is neither in BootOrder nor BootNext, carries it only for that write, and
// boots with it in BootCurrent.
TEST_F(BootOptionFlow, AnUnnumberedEntryBootsUnderTheLowestFreeNumber) {
  AddLoader(kLoaderFile, 1);
  StartDriver();
  for (const char16_t *Other : {u"Zero", u"One", u"Two"}) {
    Store(NewEntry(Other, DiskFilePath(kLoaderFile)));
  }
  // The stored options hold 0, 1 and 2 and BootNext holds 3, which leaves 4 as the lowest free
  // number. A search through BootOrder alone would wrongly take 3.
  Sim.Variables().Put(u"BootNext", gEfiGlobalVariableGuid, 7, {0x03, 0x00});
  Bytes OrderBefore = VariableBytes(u"BootOrder");
  BOOT_ENTRY &Entry = NewEntry(u"Unlisted", DiskFilePath(kLoaderFile));
  Boot(Entry);

  EXPECT_EQ(Entry.BootStatus, EFI_SUCCESS);
  // The entry has no number again after the boot, although its image saw 4 in BootCurrent and
  // Boot0004 can be read back.
  EXPECT_EQ(Entry.Number, BOOT_ENTRY_NUMBER_NONE);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].BootCurrent, (Bytes{0x04, 0x00}));
  BOOT_ENTRY Written = {};
  ASSERT_EQ(ReadBootOptionByNumber(4, &Written), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Written.Description), u"Unlisted");
  FreeBootEntry(&Written);
  // Writing the option does not list it: BootOrder keeps its bytes, so the temporary option does
  // not join the normal boot sequence.
  EXPECT_EQ(VariableBytes(u"BootOrder"), OrderBefore);
}

// A firmware-resident application boots without the ready-to-boot report
// and signal.
TEST_F(BootOptionFlow, AFirmwareVolumeApplicationSkipsReadyToBoot) {
  constexpr EFI_GUID kVolume = {0x1D7A5B5C, 0x1111, 0x4222, {1, 2, 3, 4, 5, 6, 7, 8}};
  constexpr EFI_GUID kApp = {0x2E8B6C6D, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};
  Bytes Image = LoaderImage(7);
  sim::FvFile File;
  File.Name = kApp;
  File.Sections = {{0x10, Image}};
  Sim.Add<sim::FirmwareVolume>("volume", sim::path::Build({sim::FvNode(kVolume)})).AddFile(File);
  // The registered image has the same bytes as the file's section, which is how the simulator
  // knows what to run once the file has been read from the volume.
  RegisterLoader("built-in application", Image);
  StartDriver();
  BOOT_ENTRY &Entry = NewEntry(u"Diagnostics", sim::path::Build({sim::FvNode(kVolume), sim::FvFileNode(kApp)}),
                               LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP);
  Store(Entry);
  Boot(Entry);

  EXPECT_EQ(Entry.BootStatus, EFI_SUCCESS);
  // Compared with a disk option's steps, the 0x3051001 report and the three event steps are
  // absent, and the others keep their order.
  EXPECT_EQ(Steps(), (std::vector<std::string>{"permission", "BootCurrent attr=0x6 size=2", "report 0x1 0x3058000",
                                               "LoadImage", "watchdog 300", "report 0x1 0x3058001", "StartImage",
                                               "watchdog 0", "BootReturnNotify.Notify", "BootCurrent deleted",
                                               "clear screen"}));
}

TEST_F(BootOptionFlow, ReadyToBootIsSignalledOnlyFromRevisionTwoOn) {
  AddLoader(kLoaderFile, 1);
  // The major revision is in the upper 16 bits. 0x0001FFFF is the highest value below 2.0 and
  // 0x00020000 the first one that signals, so the pair pins the boundary from both sides.
  for (UINT32 Revision : {0x00010000u, 0x0001FFFFu, 0x00020000u}) {
    SCOPED_TRACE(Revision);
    StartDriver();
    // Changed after the driver has started, so the boot has to go by the value the system table
    // holds at that time.
    Sim.SystemTable()->Hdr.Revision = Revision;
    BOOT_ENTRY &Entry = StoredLoaderEntry();
    Boot(Entry);
    std::vector<std::string> S = Steps();
    bool Signalled = std::find(S.begin(), S.end(), "ready-to-boot event") != S.end();
    EXPECT_EQ(Signalled, Revision >= 0x00020000u);
    // The revision governs the event alone. The status code is reported in all three rounds.
    EXPECT_NE(std::find(S.begin(), S.end(), "report 0x1 0x3051001"), S.end());
    EXPECT_EQ(Entry.BootStatus, EFI_SUCCESS);
  }
}

// ----- Failures -----

TEST_F(BootOptionFlow, ASecureBootRefusalShowsTheDialogBeforeTheLoadErrorWhenSecureBootIsOn) {
  // AddLoader returns the registered image by reference, so the refusal set here applies to both
  // rounds of the loop.
  AddLoader(kLoaderFile, 1).LoadStatus = EFI_SECURITY_VIOLATION;
  for (UINT8 SecureBoot : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "SecureBoot " << int{SecureBoot});
    StartDriver();
    Sim.Variables().Put(u"SecureBoot", gEfiGlobalVariableGuid, 6, {SecureBoot});
    BOOT_ENTRY &Entry = StoredLoaderEntry();
    Boot(Entry);
    EXPECT_EQ(Entry.BootStatus, EFI_SECURITY_VIOLATION);
    std::vector<std::string> Expected = {"permission", "BootCurrent attr=0x6 size=2", "report 0x1 0x3051001",
                                         "ready-to-boot event", "SignalEvent", "CloseEvent", "report 0x1 0x3058000",
                                         "LoadImage"};
    if (SecureBoot == 1) {
      Expected.push_back("MessageDialog.Show");
    }
    // LoadImage can return a security violation together with a valid image handle, so the image
    // has to be unloaded although it never starts. The watchdog steps and the return notification
    // are absent because they belong to a start.
    Expected.insert(Expected.end(), {"UnloadImage", "report 0x40000002 0x3051002", "clear screen"});
    EXPECT_EQ(Steps(), Expected);
    EXPECT_TRUE(Runs.empty());
    EXPECT_TRUE(Sim.Variables().Exists(u"BootCurrent", gEfiGlobalVariableGuid)) << "kept after a failed load";
  }
  // Counted over both rounds: the round with SecureBoot 0 adds no dialog.
  EXPECT_EQ(Dialog->Calls.size(), 1u);
}

TEST_F(BootOptionFlow, AFailedStartStillDisarmsNotifiesAndDeletesBootCurrent) {
  // The third argument is the status the image's entry returns. The load itself succeeds here, so
  // the failure comes from StartImage.
  AddLoader(kLoaderFile, 1, EFI_LOAD_ERROR).ExitData = u"no kernel";
  StartDriver();
  BOOT_ENTRY &Entry = StoredLoaderEntry();
  Boot(Entry);

  EXPECT_EQ(Entry.BootStatus, EFI_LOAD_ERROR);
  ASSERT_NE(Entry.BootExitData, nullptr);
  EXPECT_EQ(std::u16string(Entry.BootExitData), u"no kernel");
  // The size is in bytes and includes the terminator: nine characters and the null make 10 CHAR16,
  // or 20 bytes.
  EXPECT_EQ(Entry.BootExitDataSize, sizeof(u"no kernel"));
  std::vector<std::string> S = Steps();
  // Guards the iterator arithmetic below, since going back seven steps from the end of a shorter
  // list would be undefined.
  ASSERT_GE(S.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(S.end() - 7, S.end()),
            (std::vector<std::string>{"report 0x1 0x3058001", "StartImage", "report 0x40000002 0x3051003",
                                      "watchdog 0", "BootReturnNotify.Notify", "BootCurrent deleted",
                                      "clear screen"}));
}

// BootCurrent stays after a failed load; when the next boot cannot write
// its own number, its image must not start under the failed option's.
TEST_F(BootOptionFlow, ABootCurrentThatCannotBeWrittenLeavesNoOtherOptionsNumber) {
  AddLoader(kLoaderFile, 1);
  StartDriver();
  // The file does not exist, so this option fails while loading and leaves its own number in
  // BootCurrent for the second boot to find.
  BOOT_ENTRY &Gone = NewEntry(u"Gone", DiskFilePath(u"\\EFI\\gone.efi"));
  Store(Gone);
  BOOT_ENTRY &Entry = StoredLoaderEntry();
  Boot(Gone);
  ASSERT_EQ(Gone.BootStatus, EFI_NOT_FOUND);
  // This checks the starting state, because without the stale number the rest would prove nothing.
  // One byte is enough for the number here, and the upper byte is 0.
  ASSERT_EQ(VariableBytes(u"BootCurrent"), (Bytes{static_cast<UINT8>(Gone.Number), 0}));

  // The limit of one failure matters: the write of the new number fails, while a later deletion of
  // the stale variable can still succeed.
  Sim.Variables().FailSet(u"BootCurrent", EFI_DEVICE_ERROR, 1);
  Boot(Entry);
  EXPECT_EQ(Entry.BootStatus, EFI_SUCCESS);
  ASSERT_EQ(Runs.size(), 1u);
  // Empty bytes mean that the image found no BootCurrent. That is preferred to a wrong number, and
  // the boot still goes on.
  EXPECT_EQ(Runs[0].BootCurrent, Bytes{}) << "started under the failed option's number";
  std::vector<std::pair<UINT32, UINT32>> Codes = StatusCodes();
  EXPECT_NE(std::find(Codes.begin(), Codes.end(), std::make_pair(0x2u, 0x3058002u)), Codes.end())
      << "the failed write is reported";
}

// One way for a boot to end before an image runs. LoadErrorReported separates failures of the load
// itself, which are reported, from refusals before it, which leave just a status in the entry.
struct FailureCase {
  const char *Name;
  Bytes Path;  // empty: no device path
  bool UefiListDisabled;
  EFI_STATUS Expected;
  bool LoadErrorReported;
};

class BootOptionFailure : public BootOptionFlow, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BootOptionFailure, LeavesItsStatusInTheEntry) {
  const FailureCase &C = GetParam();
  AddLoader(kLoaderFile, 1);
  // Registers an image that LoadImage refuses. broken.efi below is given the same LoaderImage(9)
  // bytes, so the file is found and read and the failure comes from the load.
  Sim.RegisterImage([] {
    sim::ImageSpec Unloadable;
    Unloadable.Name = "unloadable";
    Unloadable.Buffer = LoaderImage(9);
    Unloadable.LoadStatus = EFI_UNSUPPORTED;
    return Unloadable;
  }());
  Volume->AddFile(u"\\EFI\\Vendor\\broken.efi", LoaderImage(9));
  if (C.UefiListDisabled) {
    // Replaces the platform list before the driver starts, so the driver does not see the list
    // with UEFI booting enabled.
    Sim.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, PlatformList({}, false));
  }
  StartDriver();
  BOOT_ENTRY &Entry = NewEntry(u"Option", DiskFilePath(kLoaderFile));
  Store(Entry);
  // The option is stored with a good path and gets the row's path afterwards. The bad path is thus
  // met by the boot itself and not by the code that stores options. The entry's path is pool
  // memory, so the old one is freed and the new one allocated there.
  FreePool(Entry.DevicePath);
  Entry.DevicePath = C.Path.empty() ? nullptr
                                    : static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(C.Path.size(), C.Path.data()));
  Boot(Entry);

  EXPECT_EQ(Entry.BootStatus, C.Expected);
  EXPECT_TRUE(Runs.empty());
  bool Reported = false;
  for (const sim::StatusCodeReport &Report : Sim.StatusCodes().Reports()) {
    // Accumulated over the reports, because a progress report before or after the error must not
    // hide it.
    Reported |= Report.Type == 0x40000002 && Report.Value == 0x03051002;
  }
  EXPECT_EQ(Reported, C.LoadErrorReported);
}

// Layout of a BBS node: type, subtype, two length bytes, 16-bit device type, 16-bit status flags,
// then the description "X" with its terminator. The length is left at 0 here, and the callers pass
// the node through Build. The device type's upper byte is fixed at 0, so values above 0xFF would
// be cut.
Bytes BbsNode(UINT8 SubType, UINT16 DeviceType) {
  return {BBS_DEVICE_PATH, SubType, 0, 0, static_cast<UINT8>(DeviceType), 0, 0, 0, 'X', 0};
}

// The malformed path is a single file-path node that claims a length of 2, less than its own
// four-byte header, so a walk through the nodes must reject it. The two rows that expect a load
// error are those that get as far as looking for or loading the image. The last row has a valid
// legacy path but no legacy boot to hand it to.
INSTANTIATE_TEST_SUITE_P(
    Rows, BootOptionFailure,
    ::testing::Values(
        FailureCase{"NoDevicePath", {}, false, EFI_INVALID_PARAMETER, false},
        FailureCase{"MalformedDevicePath", {0x04, 0x04, 0x02, 0x00}, false, EFI_INVALID_PARAMETER, false},
        FailureCase{"NotAllowedByThePlatform", BootOptionMachine::DiskFilePath(kLoaderFile), true, EFI_UNSUPPORTED,
                    false},
        FailureCase{"ImageFileMissing", BootOptionMachine::DiskFilePath(u"\\EFI\\Vendor\\missing.efi"), false,
                    EFI_NOT_FOUND, true},
        FailureCase{"LoadImageRefuses", BootOptionMachine::DiskFilePath(u"\\EFI\\Vendor\\broken.efi"), false,
                    EFI_UNSUPPORTED, true},
        FailureCase{"BbsNodeOfAnotherSubtype", sim::path::Build({BbsNode(2, 2)}), false, EFI_UNSUPPORTED, false},
        FailureCase{"LegacyOptionWithoutLegacyBoot", sim::path::Build({BbsNode(BBS_BBS_DP, 2)}), false,
                    EFI_UNSUPPORTED, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ----- Legacy options -----

BOOT_ENTRY *gLegacyBooted = nullptr;
// Stands in for the legacy boot. It stores its status in the entry as well as returning it, and
// uses EFI_DEVICE_ERROR so that the result differs from the EFI_UNSUPPORTED given when no legacy
// boot is present.
EFI_STATUS RecordLegacyBoot(BOOT_ENTRY *Entry) {
  gLegacyBooted = Entry;
  Entry->BootStatus = EFI_DEVICE_ERROR;
  return EFI_DEVICE_ERROR;
}

TEST_F(BootOptionFlow, ALegacyOptionGoesToTheLegacyBootWithoutImageOrWatchdog) {
  StartDriver();
  // Set after StartDriver, so that starting the driver cannot replace it.
  gDriverState.LegacyBoot = RecordLegacyBoot;
  gLegacyBooted = nullptr;
  BOOT_ENTRY &Entry = NewEntry(u"Legacy disk", sim::path::Build({BbsNode(BBS_BBS_DP, 2)}), LOAD_OPTION_ACTIVE, {3, 0});
  Store(Entry);
  Boot(Entry);
  // The legacy boot must get the caller's entry itself and not a copy, since it writes the status
  // there.
  EXPECT_EQ(gLegacyBooted, &Entry);
  EXPECT_EQ(Entry.BootStatus, EFI_DEVICE_ERROR);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"permission", "BootCurrent attr=0x6 size=2", "report 0x1 0x3051001",
                                               "ready-to-boot event", "SignalEvent", "CloseEvent", "clear screen"}));
  // BootCurrent is deleted after an image returns. This path starts none, so the variable stays.
  EXPECT_TRUE(Sim.Variables().Exists(u"BootCurrent", gEfiGlobalVariableGuid));
}

// ----- Network options -----

TEST_F(BootOptionFlow, ANetworkOptionIsPreparedAndTheScreenClearedFirst) {
  auto &Prepare = Sim.Add<sim::NetworkBootPrepareStandIn>();
  StartDriver();
  Bytes Ipv4 = {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 0, 0};
  // An IPv4 node is 27 bytes long: the four-byte header and 23 bytes of addresses, ports and
  // flags, which stay zero here.
  Ipv4.resize(27, 0);
  BOOT_ENTRY &Entry = NewEntry(u"PXE", sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x1F, 6), Ipv4}));
  Store(Entry);
  Boot(Entry);
  EXPECT_EQ(Prepare.Calls, 1u);
  std::vector<std::string> S = Steps();
  ASSERT_GE(S.size(), 3u);
  // The preparation and the first clearing come even before the permission check, which is the
  // first step of the other options. The last step clears the screen a second time.
  EXPECT_EQ(S[0], "NetworkBootPrepare.Prepare");
  EXPECT_EQ(S[1], "clear screen");
  EXPECT_EQ(S.back(), "clear screen");
  EXPECT_EQ(Entry.BootStatus, EFI_NOT_FOUND) << "no load-file device answers for it here";
}

// ----- Memory-type statistics -----

TEST_F(BootOptionFlow, OnlyBootCategoryOptionsUpdateMemoryStatisticsAndOnlyWhenEnabled) {
  AddLoader(kLoaderFile, 1);
  // The recorded figure is 100 pages of memory type 4, while the use reported below is 120. The
  // record is therefore out of date, and an update has something to write.
  Sim.Hobs().AddGuidHob(sim::kMemoryTypeInformationGuid, sim::MemoryTypeBytes({{4, 100}}));
  Sim.Add<sim::MemoryTypeUse>(std::vector<sim::MemoryTypePages>{{4, 120}});
  struct Case {
    UINT32 Attributes;
    bool Enabled, Updated;
  };
  // The updating case has to come last. The variable it writes stays in the store, so a later case
  // that expects no variable would fail.
  for (const Case &C : {Case{LOAD_OPTION_ACTIVE, false, false},
                        Case{LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP, true, false},
                        Case{LOAD_OPTION_ACTIVE, true, true}}) {
    SCOPED_TRACE(::testing::Message() << C.Attributes << " " << C.Enabled);
    Sim.Pcd().SetBool(PCD_TOKEN_MEMORY_TYPE_UPDATE, C.Enabled);
    StartDriver();
    BOOT_ENTRY &Entry = StoredLoaderEntry(C.Attributes);
    Boot(Entry);
    EXPECT_EQ(Entry.BootStatus, EFI_SUCCESS);
    EXPECT_EQ(Sim.Variables().Exists(u"MemoryTypeInformation", sim::kMemoryTypeInformationGuid), C.Updated);
  }
}

// ----- Encrypted disks -----

// A fixed disk whose sector 0 is a BitLocker volume boot sector, the
// factory flag and the platform token that arm the boot-setting change, a
// USB host controller, and the quick boot path.
class EncryptedDiskBoot : public BootOptionFlow {
 protected:
  void SetUp() override {
    BootOptionFlow::SetUp();
    // Offset 3 of a boot sector is the eight-byte OEM name field, where a BitLocker volume carries
    // this signature.
    std::memcpy(Disk->Data.data() + 3, "-FVE-FS-", 8);
    // Byte 19 is the flag, so 20 bytes is the shortest variable that contains it.
    Bytes Flags(20, 0);
    Flags[19] = 1;
    Sim.Variables().Put(u"FactoryConfigFlags", kFactoryConfigFlagsGuid, 7, Flags);
    Sim.Pcd().SetBool(PCD_TOKEN_ENCRYPTED_DISK_BOOT, true);
    // This value puts the machine on the quick boot path. A test that wants the normal path writes
    // 0 to the same place after SetUp.
    Sim.Cmos().Write(0x6B, 0x01);
    Xhci = &Sim.Add<sim::UsbHostController>(sim::XhciFunction("xhci", 0x14, 0));
    Setting = &Sim.Add<sim::BootSettingStandIn>();
    // The starting value differs from the 2 written during the boot, so restoring it can be told
    // from leaving the 2 in place.
    Setting->Value = 7;
  }
  static constexpr EFI_GUID kFactoryConfigFlagsGuid = {
      0x20AB3EB1, 0x3C8F, 0x4A4C, {0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97}};
  sim::UsbHostController *Xhci = nullptr;
  sim::BootSettingStandIn *Setting = nullptr;

  // Reads the current trace, so after Boot it covers that one boot. Plain connections of single
  // controllers are left out.
  std::vector<std::string> RecursiveConnections() {
    std::vector<std::string> Out;
    for (const std::string &Arguments : Sim.Trace().ArgumentsOf("ConnectController")) {
      if (Arguments.find("recursive") != std::string::npos) {
        Out.push_back(Arguments);
      }
    }
    return Out;
  }
  // Reduces the flow to the setting's calls and the image start, which is enough to show whether
  // the change surrounds the start.
  std::vector<std::string> SettingAndStartSteps() {
    std::vector<std::string> Out;
    for (const std::string &Step : Steps()) {
      if (Step.rfind("BootSetting.", 0) == 0 || Step == "StartImage") {
        Out.push_back(Step);
      }
    }
    return Out;
  }
};

TEST_F(EncryptedDiskBoot, TheSettingIsTwoWhileTheImageRunsAndUsbHostsAreConnectedOnce) {
  AddLoader(kLoaderFile, 1);
  StartDriver();
  BOOT_ENTRY &Entry = StoredLoaderEntry();
  Boot(Entry);
  EXPECT_EQ(Entry.BootStatus, EFI_SUCCESS);
  // The old value 7 is read before 2 is written, because it is what must be put back after the
  // image returns.
  EXPECT_EQ(SettingAndStartSteps(), (std::vector<std::string>{"BootSetting.GetSetting 7", "BootSetting.SetSetting 2",
                                                              "StartImage", "BootSetting.SetSetting 7"}));
  EXPECT_EQ(RecursiveConnections(), (std::vector<std::string>{"xhci recursive"}));
  EXPECT_TRUE(Sim.Pcd().GetBool(PCD_TOKEN_USB_HOSTS_CONNECTED));

  // Once the token says so, later encrypted-disk boots leave USB alone.
  Boot(Entry);
  // Boot cleared the trace, so the empty list speaks for the second boot alone.
  EXPECT_TRUE(RecursiveConnections().empty());
}

// Off the quick boot path the USB keyboards are connected already: the
// setting still changes, the USB host controllers are left alone.
TEST_F(EncryptedDiskBoot, OffTheQuickBootPathUsbHostsAreLeftAlone) {
  Sim.Cmos().Write(0x6B, 0x00);
  AddLoader(kLoaderFile, 1);
  StartDriver();
  BOOT_ENTRY &Entry = StoredLoaderEntry();
  Boot(Entry);
  EXPECT_EQ(Entry.BootStatus, EFI_SUCCESS);
  // The setting is changed to 2 and restored to 7 just as on the quick path, so the two effects do
  // not depend on each other.
  EXPECT_EQ(Setting->Written, (std::vector<UINT32>{2, 7}));
  EXPECT_TRUE(RecursiveConnections().empty());
  EXPECT_FALSE(Sim.Pcd().GetBool(PCD_TOKEN_USB_HOSTS_CONNECTED));
}

TEST_F(EncryptedDiskBoot, NothingChangesWithoutTheFactoryFlagOrTheToken) {
  AddLoader(kLoaderFile, 1);
  // The order of the cases matters. Case 2 puts back the variable that case 1 removed, so that the
  // token alone is missing, and it clears the token for good, which would hide what an earlier
  // case is meant to show.
  for (int Case = 0; Case < 3; Case++) {
    SCOPED_TRACE(Case);
    if (Case == 0) {
      Sim.Variables().Put(u"FactoryConfigFlags", kFactoryConfigFlagsGuid, 7, Bytes(19, 1));  // too short for byte 19
    } else if (Case == 1) {
      Sim.Variables().Remove(u"FactoryConfigFlags", kFactoryConfigFlagsGuid);
    } else {
      Sim.Variables().Put(u"FactoryConfigFlags", kFactoryConfigFlagsGuid, 7, Bytes(20, 1));
      Sim.Pcd().SetBool(PCD_TOKEN_ENCRYPTED_DISK_BOOT, false);
    }
    StartDriver();
    BOOT_ENTRY &Entry = StoredLoaderEntry();
    Boot(Entry);
    EXPECT_EQ(SettingAndStartSteps(), (std::vector<std::string>{"StartImage"}));
  }
}

TEST_F(EncryptedDiskBoot, AFailedLoadNeverChangesTheSetting) {
  StartDriver();
  // No loader was added and the file does not exist. As the setting is never written, the change
  // must come after a successful load, and a failed load has nothing to restore.
  BOOT_ENTRY &Entry = NewEntry(u"Vendor OS", DiskFilePath(u"\\EFI\\Vendor\\missing.efi"));
  Store(Entry);
  Boot(Entry);
  EXPECT_EQ(Entry.BootStatus, EFI_NOT_FOUND);
  EXPECT_TRUE(Setting->Written.empty());
}

// A legacy boot of the disk gives the setting back after the legacy boot
// returns, and also when there is no legacy boot to call.
TEST_F(EncryptedDiskBoot, ALegacyBootOfTheDiskRestoresTheSettingWithOrWithoutALegacyBoot) {
  const struct {
    LEGACY_BOOT_OPERATION LegacyBoot;
    EFI_STATUS Status;
  } Cases[] = {{RecordLegacyBoot, EFI_DEVICE_ERROR}, {nullptr, EFI_UNSUPPORTED}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.LegacyBoot == nullptr ? "no legacy boot stored" : "legacy boot stored");
    StartDriver();
    gDriverState.LegacyBoot = Case.LegacyBoot;
    // The hardware path after the BBS node leads to the disk on SATA port 0, which lets the boot
    // find out that this legacy option is for the encrypted disk.
    Bytes Path = sim::path::Build({BbsNode(BBS_BBS_DP, 2), sim::path::PciRoot(), sim::path::PciNode(0x17, 0),
                                   sim::SataNode(0)});
    BOOT_ENTRY &Entry = NewEntry(u"Legacy disk", Path, LOAD_OPTION_ACTIVE, {3, 0});
    Store(Entry);
    ConnectAllControllers();  // the disk's Block I/O, as the boot manager leaves it
    Setting->Written.clear();
    Boot(Entry);
    EXPECT_EQ(Entry.BootStatus, Case.Status);
    // Both rounds expect the same pair. With no legacy boot the setting has already become 2 by
    // the time the boot gives up, so that early exit must restore it too.
    EXPECT_EQ(Setting->Written, (std::vector<UINT32>{2, 7}));
  }
}

// The token that records the USB host controllers as connected is set only
// when the connection reports success: a USB host controller that no driver
// takes (here the last PCI function) leaves it clear, and the next
// encrypted-disk boot connects them again.
TEST_F(EncryptedDiskBoot, AFailedUsbConnectionLeavesTheTokenClear) {
  sim::PciFunction Orphan = sim::XhciFunction("driverless xhci", 0x1E, 0);
  // Added as a plain PCI device, it has the class of a USB host controller but no driver that
  // would manage it.
  Sim.Add<sim::PciDevice>(Orphan);
  AddLoader(kLoaderFile, 1);
  StartDriver();
  BOOT_ENTRY &Entry = StoredLoaderEntry();
  Boot(Entry);
  EXPECT_EQ(Entry.BootStatus, EFI_SUCCESS);
  EXPECT_FALSE(Sim.Pcd().GetBool(PCD_TOKEN_USB_HOSTS_CONNECTED));
  Boot(Entry);
  // The trace holds the second boot alone. The controller that did connect the first time is
  // connected again as well, because one token stands for all of them.
  EXPECT_EQ(RecursiveConnections(), (std::vector<std::string>{"xhci recursive", "driverless xhci recursive"}));
}

// ----- USB host controllers -----

TEST_F(BootOptionFlow, OnlyUsbHostControllersAreConnectedRecursively) {
  Sim.Add<sim::UsbHostController>(sim::XhciFunction("xhci", 0x14, 0));
  sim::PciFunction Ehci = sim::XhciFunction("ehci", 0x1D, 0);
  // The programming interface byte tells the USB host controller types apart, and 0x20 is EHCI.
  // Both types must be recognised.
  Ehci.Interface = 0x20;
  Sim.Add<sim::UsbHostController>(Ehci);
  StartDriver();
  Sim.Trace().Clear();
  EXPECT_EQ(ConnectUsbHostControllers(), EFI_SUCCESS);
  std::vector<std::string> Connected = Sim.Trace().ArgumentsOf("ConnectController");
  // Sorted because the order in which the controllers are found is not part of the rule. The list
  // takes in non-recursive connections too, so connecting any other controller would fail the
  // comparison.
  std::sort(Connected.begin(), Connected.end());
  EXPECT_EQ(Connected, (std::vector<std::string>{"ehci recursive", "xhci recursive"}));
}

}  // namespace
}  // namespace boot_test

namespace boot_test {
namespace {

// Every allocation of a boot failing in turn: nothing leaks and the boot
// either completes or leaves an error in the entry.
TEST(BootOptionAllocations, FailingAllocationsLeakNothing) {
  // The body runs again for each allocation that is made to fail, so it builds the whole machine
  // itself and makes no assertion about the boot's result, which differs from run to run.
  sim::ForEachFailingAllocation([](sim::Machine &M) {
    M.Add<sim::StorageDrivers>();
    auto Disk = std::make_shared<sim::Medium>();
    Disk->Data.assign(64 * 512, 0);
    auto Tree = std::make_shared<sim::FileTree>();
    Bytes Loader = LoaderImage(1);
    Tree->AddFile(kLoaderFile, Loader);
    // The file tree is attached at block 0, so the zero-filled disk needs no partition table.
    Disk->Volumes[0] = Tree;
    M.Add<sim::StorageController>(SataFunction()).Attach("fixed disk", Disk);
    sim::ImageSpec Spec;
    Spec.Name = "loader";
    Spec.Buffer = Loader;
    M.RegisterImage(Spec);
    M.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, PlatformList({}));
    M.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, PlatformList({}));
    M.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, 1});
    // With no limit given, writes of BootCurrent keep failing, which takes the boot through its
    // handling of that error in addition to the failing allocation.
    M.Variables().FailSet(u"BootCurrent", EFI_WRITE_PROTECTED);
    M.Boot();
    M.RunEntryPoint(ManageabilityEntryPoint);
    Bytes Path = BootOptionMachine::DiskFilePath(kLoaderFile);
    BOOT_ENTRY Entry = {};
    InitializeBootEntry(&Entry, BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE, u"Vendor OS",
                        reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0, nullptr);
    M.Run([&] { BootOption(&Entry); });
    // The exit data is freed separately from the entry, and before FreeBootEntry, as the entry
    // holds the pointer to it.
    FreePool(Entry.BootExitData);
    FreeBootEntry(&Entry);
    // The UEFI list is removed first, so the reload that follows finds none to read. Both steps
    // are inside the body and so take part in the failing allocations.
    M.Variables().Remove(u"QV_UefiBootOrder", gPlatformVendorGuid);
    LoadPlatformBootLists(TRUE);
  });
}

}  // namespace
}  // namespace boot_test

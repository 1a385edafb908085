/** @file
  The boot manager's refresh hook: its place in the hook record, and its
  three branches (pause, setup, remote boot) as the management engine's
  answers select them, with a stand-in of the manageability protocol that
  answers as the test says and records its remote-media boot.
**/
#include "support/RefreshBoard.h"
#include "core/PlatformBootHooks.h"
#include "core/ManageabilityProtocol.h"
#include "sim/devices/BoardDriverStandIns.h"
#include "sim/devices/BootDeviceStandIns.h"
#include "sim/devices/FirmwareVolume.h"
#include "sim/devices/PciDevice.h"
#include "sim/devices/StorageController.h"
#include "core/DriverState.h"

namespace refresh_test {
namespace {

struct Answers {
  BOOLEAN Pause = FALSE, Setup = FALSE, BootOptions = FALSE;
  EFI_STATUS RemoteMediaStatus = EFI_UNSUPPORTED;
  unsigned RemoteMediaBoots = 0;
  // Set to 1 if Boot0000 existed when the remote-media boot was called, otherwise 0; it is a flag
  // and not a count of options.
  unsigned OptionsAtRemoteMediaBoot = 0;
};
Answers gAnswers;

BOOLEAN EFIAPI QueryPause() { return gAnswers.Pause; }
BOOLEAN EFIAPI QuerySetup() { return gAnswers.Setup; }
BOOLEAN EFIAPI IsBootOptionsPresent() { return gAnswers.BootOptions; }
// Looks for Boot0000 at the moment of the call. Looking after the hook had returned could not tell
// whether the refresh ran before or after the remote-media boot.
EFI_STATUS EFIAPI BootRemoteMedia() {
  gAnswers.RemoteMediaBoots++;
  gAnswers.OptionsAtRemoteMediaBoot =
      sim::Machine::Current().Variables().Exists(u"Boot0000", gEfiGlobalVariableGuid) ? 1 : 0;
  return gAnswers.RemoteMediaStatus;
}

// Used both for the volume and for the launcher's image path. The two must agree, or the launcher
// file in the volume and the registered image would lie at different paths.
constexpr EFI_GUID OWN_VOLUME = {0x5C60F367, 0xA505, 0x419A, {0x85, 0x9E, 0x2A, 0x4F, 0xF6, 0xCA, 0x6F, 0xE5}};

class RefreshHook : public RefreshBoard {
 protected:
  void SetUp() override {
    RefreshBoard::SetUp();
    gAnswers = {};
    Sim.OnBoot([](sim::Machine &M) {
      // The machine keeps the table because installing a protocol stores only its address; a local
      // variable would be gone by the time the hook calls through it.
      auto &Table = M.Keep<MANAGEABILITY_PROTOCOL>();
      Table.QueryPause = QueryPause;
      Table.QuerySetup = QuerySetup;
      Table.IsBootOptionsPresent = IsBootOptionsPresent;
      Table.BootRemoteMedia = BootRemoteMedia;
      M.InstallProtocol(nullptr, gManageabilityProtocolGuid, &Table);
    });
    Check = &Sim.Add<sim::SetupEntryCheckStandIn>();
    Sim.Add<sim::FirmwareVolume>("driver volume", sim::path::Build({sim::FvNode(OWN_VOLUME)}))
        .AddFile({gSetupLauncherFileGuid, EFI_FV_FILETYPE_APPLICATION, {{EFI_SECTION_PE32, Bytes(256, 1)}}})
        .HoldsDriver();
    sim::ImageSpec Launcher;
    Launcher.Name = "setup launcher";
    Launcher.DevicePath = sim::path::Build({sim::FvNode(OWN_VOLUME), sim::FvFileNode(gSetupLauncherFileGuid)});
    // Returns at once, so a start of the launcher leaves its trace only in the image history that
    // LauncherStarts reads.
    Launcher.Entry = [](sim::Machine &, EFI_HANDLE) { return EFI_SUCCESS; };
    Sim.RegisterImage(Launcher);
  }

  // The driver started without its own manageability protocol: the
  // stand-in above is the one the hook finds.
  void StartPlatformLayer() {
    Sim.Boot();
    InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
    ResetDriverState();
    // Drops what the boot itself traced, so that counts such as that of SetVariable cover the hook
    // alone.
    Sim.Trace().Clear();
  }

  sim::RunResult CallHook() { return Sim.Run(BootOptionRefreshHook); }

  // Counts over the machine's whole history and is not reset between hook calls, so a test that
  // calls the hook twice compares running totals.
  unsigned LauncherStarts() {
    unsigned Starts = 0;
    for (const auto &Event : Sim.LoadedImages().History()) {
      Starts += Event.Image == "setup launcher" && Event.What == "StartImage";
    }
    return Starts;
  }

  sim::SetupEntryCheckStandIn *Check = nullptr;
};

// Runs on the plain board, because the record is filled when the real driver starts, which the
// RefreshHook fixture avoids.
TEST_F(RefreshBoard, TheHookRecordHoldsTheRefreshHook) {
  Start();
  auto Stored = reinterpret_cast<EFI_STATUS(EFIAPI *)()>(Hooks->Pointer(0xD8));
  EXPECT_EQ(Stored, &BootOptionRefreshHook);
}

// All three answers are TRUE, so the pause must win over setup and the remote boot, not merely
// work on its own.
TEST_F(RefreshHook, APauseWaitsForAKeyAndAsksNothingElse) {
  gAnswers = {.Pause = TRUE, .Setup = TRUE, .BootOptions = TRUE};
  StartPlatformLayer();
  // The key comes after 2,000,000 microseconds, which is the 2,000,000,000 nanoseconds expected of
  // the clock below: the hook cannot have returned before the key.
  Sim.ConIn().PressAfter(2'000'000, 0, u' ');
  sim::RunResult R = CallHook();
  EXPECT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_GE(Sim.Now(), 2'000'000'000u);
  EXPECT_EQ(Check->FirmwareSetupCalls, 0u);
  EXPECT_EQ(gAnswers.RemoteMediaBoots, 0u);
}

// Boot options are reported as present too, so the final check that no remote media was booted
// shows that setup takes precedence, even when the check denies it.
TEST_F(RefreshHook, SetupStartsTheLauncherOnlyWhenTheCheckConfirms) {
  gAnswers = {.Setup = TRUE, .BootOptions = TRUE};
  StartPlatformLayer();
  EXPECT_EQ(CallHook().Status, EFI_SUCCESS);
  EXPECT_EQ(LauncherStarts(), 1u);

  // The denial must come back as the hook's own status. The launcher count stays at 1 from the
  // first call, while the check has been asked twice: its earlier consent is not remembered.
  Check->FirmwareSetupAnswer = EFI_ACCESS_DENIED;
  EXPECT_EQ(CallHook().Status, EFI_ACCESS_DENIED);
  EXPECT_EQ(LauncherStarts(), 1u);
  EXPECT_EQ(Check->FirmwareSetupCalls, 2u);
  EXPECT_EQ(Check->MeSetupCalls, 0u);
  EXPECT_EQ(gAnswers.RemoteMediaBoots, 0u);
}

TEST(RefreshHookWithoutPeers, ReportsTheMissingProtocol) {
  sim::Machine M;
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  EXPECT_EQ(M.Run(BootOptionRefreshHook).Status, EFI_NOT_FOUND);
  EXPECT_TRUE(sim::ExpectNoLeaks(M));
}

TEST_F(RefreshHook, SetupWithoutTheCheckProtocolIsNotFound) {
  gAnswers = {.Setup = TRUE};
  Sim.OnBoot([](sim::Machine &M) {
    EFI_HANDLE *Handles = nullptr;
    UINTN Count = 0;
    M.BootServices()->LocateHandleBuffer(ByProtocol, &sim::kSetupEntryCheckProtocolGuid, nullptr, &Count, &Handles);
    VOID *Table = M.Handles().Interface(Handles[0], sim::kSetupEntryCheckProtocolGuid);
    M.BootServices()->UninstallProtocolInterface(Handles[0], &sim::kSetupEntryCheckProtocolGuid, Table);
    M.BootServices()->FreePool(Handles);
  });
  StartPlatformLayer();
  EXPECT_EQ(CallHook().Status, EFI_NOT_FOUND);
  EXPECT_EQ(LauncherStarts(), 0u);
}

// The remote boot: the ME's storage redirection controller is connected,
// the options are refreshed, and the remote-media boot's status comes back.
TEST_F(RefreshHook, ARemoteBootConnectsTheRedirectionControllerRefreshesAndBootsRemoteMedia) {
  auto &Redirection = Sim.Add<sim::PciDevice>(sim::StorageRedirectionFunction());
  Sim.Add<sim::BootDevice>(sim::BootDeviceSpec{
      .Name = "ram disk", .Path = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x1F, 5)}), .FileSystem = true});
  gAnswers = {.BootOptions = TRUE, .RemoteMediaStatus = EFI_NOT_FOUND};
  StartPlatformLayer();
  EXPECT_EQ(CallHook().Status, EFI_NOT_FOUND);
  EXPECT_EQ(gAnswers.RemoteMediaBoots, 1u);
  EXPECT_EQ(gAnswers.OptionsAtRemoteMediaBoot, 1u) << "the refresh ran before the remote-media boot";

  bool Recursive = false;
  for (const std::string &Arguments : Sim.Trace().ArgumentsOf("ConnectController")) {
    // Other controllers may be connected as well, so every call is searched. The handle and the
    // recursive flag must occur in the same call; finding them in two different ones would prove
    // nothing.
    Recursive |= Arguments.find(Sim.Handles().NameOf(Redirection.Handle())) != std::string::npos &&
                 Arguments.find("recursive") != std::string::npos;
  }
  EXPECT_TRUE(Recursive) << "the redirection controller connected recursively";
}

// The redirected disk exists only once its controller is connected: the
// connection comes before the refresh, which then gives the disk an option.
TEST_F(RefreshHook, TheRedirectedDiskIsConnectedBeforeTheRefreshLooksForDevices) {
  Sim.Add<sim::StorageDrivers>();
  auto Medium = std::make_shared<sim::Medium>();
  // 64 blocks of 512 bytes, all zero: the disk has no partition table or file system, and must get
  // an option all the same.
  Medium->Data.assign(64 * 512, 0);
  Sim.Add<sim::StorageController>(sim::StorageRedirectionFunction()).Attach("redirected disk", Medium);
  gAnswers = {.BootOptions = TRUE, .RemoteMediaStatus = EFI_NOT_FOUND};
  StartPlatformLayer();
  CallHook();
  std::vector<std::string> Paths;
  for (UINT16 Number : BootOrder()) {
    // A number in the boot order without an option adds an empty string, which cannot match the
    // path searched for.
    Paths.push_back(Option(Number) ? Option(Number)->Path : "");
  }
  // In this text a PCI node is type 01, subtype 01, followed by the function and then the device:
  // 02 and 16 for Pci(0x16,0x2). The slash at the end requires a further node, so the controller's
  // own path would not do.
  EXPECT_NE(std::find_if(Paths.begin(), Paths.end(),
                         [](const std::string &Path) { return Path.find("01/01:0216/") != std::string::npos; }),
            Paths.end())
      << "no option of the disk behind Pci(0x16,0x2)";
}

// The answers are all FALSE from SetUp. Success is expected here, so having nothing to do is not
// reported as an error.
TEST_F(RefreshHook, NothingAskedForLeavesEverythingAlone) {
  StartPlatformLayer();
  EXPECT_EQ(CallHook().Status, EFI_SUCCESS);
  EXPECT_EQ(Sim.Trace().Count("SetVariable"), 0u);
  EXPECT_EQ(Sim.Trace().Count("ConnectController"), 0u);
}

}  // namespace
}  // namespace refresh_test

namespace refresh_test {
namespace {

// The predicates on their own: what counts as a reserved description and
// as the same path, bad input included.
class RefreshPredicates : public RefreshBoard {
 protected:
  // Fills in only the description and the path and leaves the rest of the entry zero. The casts
  // remove const because the structure has plain pointers.
  BOOLEAN Reserved(const CHAR16 *Description, const Bytes &Path) {
    BOOT_ENTRY Entry = {};
    Entry.Description = const_cast<CHAR16 *>(Description);
    Entry.DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Path.data()));
    return IsReservedDescription(&Entry);
  }
};

TEST_F(RefreshPredicates, ReservedDescriptions) {
  // The first list entry has no string. It comes before the matching one, so the search must step
  // over it without reading it or stopping there.
  Hooks->ReservedDescriptions = {std::nullopt, std::u16string(u"Windows Boot Manager")};
  Start();
  Bytes Disk = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0)});
  // Type 5, subtype 1 is the BIOS Boot Specification node, the mark of a legacy option. The same
  // description is used with both paths, so only the path can make the difference.
  Bytes Legacy = sim::path::Build({Bytes{0x05, 0x01, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0}});
  EXPECT_TRUE(Reserved(u"Windows Boot Manager", Disk));
  EXPECT_FALSE(Reserved(u"Windows Boot Manager ", Disk)) << "equal strings only";
  EXPECT_FALSE(Reserved(u"Windows Boot Manager", Legacy)) << "legacy options are never reserved";
  EXPECT_FALSE(Reserved(nullptr, Disk));
  EXPECT_FALSE(IsReservedDescription(nullptr));

  Hooks->NoReservedList = true;
  Start();
  EXPECT_FALSE(Reserved(u"Windows Boot Manager", Disk));
}

TEST_F(RefreshPredicates, SamePathsAreWellFormedOfOneSizeAndEqualBytes) {
  Start();
  Bytes Disk = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0)});
  Bytes Other = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 1)});
  Bytes Longer = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::path::PciNode(0, 0)});
  Bytes Malformed = Disk;
  // The end node is the last four bytes, type, subtype and a two-byte length, so this clears the
  // low length byte and turns 4 into 0. A walk that trusted it would not advance.
  Malformed[Malformed.size() - 2] = 0;  // an end node of length 0
  auto P = [](Bytes &Path) { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()); };
  // A second buffer with the same bytes, so equality cannot come from comparing addresses.
  Bytes Copy = Disk;
  EXPECT_TRUE(DevicePathsEqual(P(Disk), P(Copy)));
  EXPECT_FALSE(DevicePathsEqual(P(Disk), P(Other)));
  // The longer path begins with the same nodes as the disk's, so comparing only up to the shorter
  // one's end node would wrongly accept it.
  EXPECT_FALSE(DevicePathsEqual(P(Disk), P(Longer)));
  // The same pointer on both sides: a malformed path is not even equal to itself, so a shortcut
  // for identical pointers would break this rule.
  EXPECT_FALSE(DevicePathsEqual(P(Malformed), P(Malformed)));
  EXPECT_FALSE(DevicePathsEqual(nullptr, P(Disk)));
  EXPECT_FALSE(DevicePathsEqual(P(Disk), nullptr));
}

}  // namespace
}  // namespace refresh_test

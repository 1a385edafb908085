/** @file
  The remote-media boot end to end, swept with every operation failing in
  turn and with the power lost after every non-volatile write: the remote
  console's request with Secure Boot on switches it off and resets; the
  boot manager's boot after the reset asks the USB filter about the
  redirected medium, starts the ASF watchdog, connects its devices and
  calls the refresh hook, which refreshes the options and boots the
  "Intel USBr" medium's default loader; the first boot without the request
  switches Secure Boot back on and resets. A second session does the same
  from the option the first stored; the boot after it refreshes.
**/
#include <memory>

#include "BootManagerPlay.h"
#include "core/ManageabilityProtocol.h"
#include "me/MeInterfaces.h"
#include "support/BootOptionMachine.h"
#include "support/RefreshBoard.h"
#include "support/RemoteMediaBoard.h"

namespace sweep {
namespace {

using remote_board::kRedirectionPort;
using remote_board::RemoteMediaBoard;

const std::string kRedirectedLoader = "redirected BOOTX64.EFI";

// The boot manager's part: the USB stack asks the filter about the medium
// on the redirection port, the ASF watchdog is started, every controller
// connected, and the refresh hook called from the record.
Phase BootManagerPhase(sim::Machine &M, const RemoteMediaBoard &Board, const std::vector<LoaderStart> &Starts) {
  if (!Board.UsbStack->Registered.empty()) {
    Phase Offered = Ended(M, M.Run([&] { Board.UsbStack->Offer(0x08, kRedirectionPort); }));
    if (Offered != Phase::On) {
      return Offered;
    }
  }
  auto *Mgmt = static_cast<MANAGEABILITY_PROTOCOL *>(
      M.Handles().Interface(M.DriverImageHandle(), gManageabilityProtocolGuid));
  if (Mgmt != nullptr) {
    Phase Notified = Ended(M, M.Run([&] { Mgmt->NotifyBootEvent(MGMT_EVENT_START_BIOS_WATCHDOG); }));
    if (Notified != Phase::On) {
      return Notified;
    }
  }
  ConnectEverything(M);
  const size_t Before = Starts.size();
  std::optional<sim::RunResult> Hooked = CallRefreshHook(M, *Board.Hooks);
  if (!Hooked) {
    return Phase::On;
  }
  for (size_t Index = Before; Index < Starts.size(); Index++) {
    // What booted is the medium, found by its stored option, after Space.
    const LoaderStart &Start = Starts[Index];
    Expect(Start.Loader == kRedirectedLoader, Start.Loader + " started by a remote-media boot");
    ExpectBootCurrentOrItsReport(M, Start);
    if (Start.BootCurrent) {
      auto Option = refresh_test::OptionOf(M, *Start.BootCurrent);
      Expect(Option && Option->Description.rfind(u"Intel USBr", 0) == 0,
             "the redirected loader started with BootCurrent naming another option");
    }
    Expect(Start.KbcWrites >= 2, "the redirected loader started without Space pressed");
    Expect(!Hooked->Returned || Hooked->Status != EFI_UNSUPPORTED, "a remote-media boot that booted reports none");
  }
  Phase After = Ended(M, *Hooked);
  if (After == Phase::On) {
    ReleaseDriverLifeBlocks(M);
  }
  return After;
}

// The vendor's disk and its option, which every run must keep; the
// platform's lists allow every option.
void AddVendorDiskAndLists(sim::Machine &M, const std::shared_ptr<std::vector<LoaderStart>> &Starts) {
  AddVendorDisk(M, Starts);
  M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {1, 0});
  M.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, boot_test::PlatformList({1}));
  M.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, boot_test::PlatformList({}));
  M.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, 1});
}

Scenario RemoteMediaBoot() {
  // The board of the machine built last, for the scenario's next boot.
  auto Current = std::make_shared<RemoteMediaBoard>();
  auto PowerOnBoard = [](sim::Machine &M, const RemoteMediaBoard &Board, const BootBody &Body) {
    // The USB stack's registrations are those of this boot.
    PowerOn(M, Body, [&Board] { Board.UsbStack->Registered.clear(); });
  };
  return {"remote-media-boot",
          [Current, PowerOnBoard](sim::Machine &M) {
            auto Starts = std::make_shared<std::vector<LoaderStart>>();
            AddVendorDiskAndLists(M, Starts);
            sim::Bytes Redirected = boot_test::LoaderImage(7);
            RemoteMediaBoard Board = remote_board::AddRemoteMediaBoard(M, Redirected);
            RegisterLoader(M, kRedirectedLoader, Redirected, Starts);
            *Current = Board;

            BootStep Requested = [Board, Starts, PowerOnBoard](sim::Machine &B) {
              Board.RequestRemoteMedia(true);
              PowerOnBoard(B, Board, [&](sim::Machine &On) { return BootManagerPhase(On, Board, *Starts); });
            };
            // Session is the number of remote sessions over once this boot ran.
            auto Withdrawn = [Board, Starts, PowerOnBoard](size_t Session) -> BootStep {
              return [Board, Starts, PowerOnBoard, Session](sim::Machine &B) {
                Board.RequestRemoteMedia(false);
                const size_t Before = Starts->size();
                PowerOnBoard(B, Board, [&](sim::Machine &On) { return BootManagerPhase(On, Board, *Starts); });
                Expect(Starts->size() == Before, "a loader started without the request");
                if (!Undisturbed(B)) {
                  return;
                }
                bool Booted = Starts->size() == Session;
                for (const LoaderStart &Start : *Starts) {
                  // Each session boots the medium with Secure Boot off,
                  // from the option the first one stored.
                  Booted = Booted && Start.SecureBoot == 0 && Start.BootCurrent == Starts->front().BootCurrent;
                }
                Expect(Booted, "the undisturbed sessions did not each boot the medium's one option, Secure Boot off");
                Expect(FirstByteOf(B, u"SecureBootEnable", gSecureBootEnableGuid) == 1, "Secure Boot not restored");
              };
            };
            BootStep Refreshed = [Board, PowerOnBoard](sim::Machine &B) { PowerOnBoard(B, Board, RefreshPhase); };
            return std::vector<BootStep>{Requested, Withdrawn(1), Requested, Withdrawn(2), Refreshed};
          },
          [Current, PowerOnBoard](sim::Machine &B) { PowerOnBoard(B, *Current, RefreshPhase); }};
}

TEST(RemoteMediaSweep, EveryOperationFailingInTurn) { RunFaultInjectionSweep(RemoteMediaBoot()); }
TEST(RemoteMediaSweep, PowerLostAfterEveryWrite) { RunPowerLossSweep(RemoteMediaBoot()); }

}  // namespace
}  // namespace sweep

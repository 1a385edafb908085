/** @file
  The remote-media boot end to end, swept with every operation failing in
  turn and with the power lost after every non-volatile write: the remote
  console's request with Secure Boot on switches it off and resets; the
  boot manager's boot after the reset asks the USB filter about the
  redirected medium, starts the ASF watchdog, connects its devices and
  calls the refresh hook, which refreshes the options and boots the
  "Intel USBr" medium's default loader; the first boot without the request
  switches Secure Boot back on and resets; the boot after it refreshes.
**/
#include <memory>

#include "Sweep.h"
#include "core/ManageabilityProtocol.h"
#include "entry/ManageabilityEntry.h"
#include "me/MeInterfaces.h"
#include "paths/DevicePathConnect.h"
#include "refresh/BootOptionRefresh.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/StorageController.h"
#include "support/BootOptionMachine.h"
#include "support/RefreshBoard.h"
#include "support/RemoteMediaBoard.h"

namespace sweep {
namespace {

using remote_board::kRedirectionPort;
using remote_board::RemoteMediaBoard;

constexpr size_t kRefreshHookOffset = 0xD8;

// What the scenario's loaders saw when they were started.
struct LoaderStarts {
  unsigned Redirected = 0;
  unsigned Other = 0;
  sim::Bytes BootCurrent;      // of the last start of the redirected loader
  size_t KbcWritesBefore = 0;  // keyboard controller writes before it
  std::optional<UINT8> SecureBoot;  // SecureBootEnable then
};

std::optional<UINT8> ByteOf(sim::Machine &M, const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = M.Variables().Find(Name, Guid);
  if (!Found || Found->Data.empty()) {
    return std::nullopt;
  }
  return Found->Data[0];
}

// Whether the run so far had no fault injected and no power cut: the
// scenario then does all it is there for.
bool Undisturbed(sim::Machine &M) {
  for (const sim::ResetRequest &Reset : M.Resets()) {
    if (Reset.PowerLoss) {
      return false;
    }
  }
  return M.FaultsInjected() == 0 && M.Pool().Statistics().FailedInjected == 0;
}

// No Secure Boot switch without its mark: a reset that leaves Secure Boot
// off must leave the mark that turns it back on.
void CheckResetKeepsTheMark(sim::Machine &M) {
  if (ByteOf(M, u"SecureBootEnable", gSecureBootEnableGuid) == 0) {
    Expect(ByteOf(M, u"RestoreBootSettings", gRestoreBootSettingsGuid) == 1,
           "reset with Secure Boot off and no RestoreBootSettings mark");
  }
}

// How one phase of a boot ended: on, reset by the driver (the machine
// starts again), or the power lost (the step ends).
enum class Phase { On, Reset, Off };

Phase Ended(sim::Machine &M, const sim::RunResult &Result) {
  if (!Result.Reset) {
    return M.Booted() ? Phase::On : Phase::Off;
  }
  if (Result.Reset->PowerLoss) {
    return Phase::Off;
  }
  CheckResetKeepsTheMark(M);
  return Phase::Reset;
}

// One boot until the boot manager has done its part (Phase::On), or until
// the driver reset the machine or the power went.
using BootBody = std::function<Phase(sim::Machine &)>;

// Powers the machine on and runs Body; a driver's reset starts the machine
// again (the Secure Boot switch resets once each way).
void PowerOn(sim::Machine &M, const RemoteMediaBoard &Board, const BootBody &Body) {
  for (int Attempt = 0; Attempt < 4; Attempt++) {
    Board.UsbStack->Registered.clear();
    M.Boot();
    Phase Entry = Ended(M, M.RunEntryPoint(ManageabilityEntryPoint));
    if (Entry == Phase::On) {
      Entry = Body(M);
    }
    if (Entry != Phase::Reset) {
      return;
    }
  }
  Expect(false, "the driver resets the machine at every boot");
}

// Every controller connected: the boot manager's own work, which no fault
// reaches.
void ConnectEverything(sim::Machine &M) {
  M.PauseFaults(true);
  M.Run(ConnectAllControllers);
  M.PauseFaults(false);
}

UINT16 BootCurrentOf(const sim::Bytes &Data) {
  return Data.size() == 2 ? static_cast<UINT16>(Data[0] | Data[1] << 8) : 0xFFFF;
}

bool WriteFailureReported(sim::Machine &M) {
  for (const sim::StatusCodeReport &Report : M.StatusCodes().Reports()) {
    if (Report.Value == 0x03058002) {
      return true;
    }
  }
  return false;
}

// The boot manager's part: the USB stack asks the filter about the medium
// on the redirection port, the ASF watchdog is started, every controller
// connected, and the refresh hook called from the record.
Phase BootManagerPhase(sim::Machine &M, const RemoteMediaBoard &Board, LoaderStarts &Starts) {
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
  // A record the driver did not fill still holds the boot manager's marker
  // bytes: no hook to call.
  uint64_t HookPointer = Board.Hooks->Pointer(kRefreshHookOffset);
  if (HookPointer == 0 || HookPointer == 0x0101010101010101ull * sim::BootManagerHooks::UNWRITTEN) {
    return Phase::On;
  }
  auto Hook = reinterpret_cast<EFI_STATUS(EFIAPI *)()>(HookPointer);
  const unsigned Before = Starts.Redirected;
  sim::RunResult Hooked = M.Run(Hook);
  Phase After = Ended(M, Hooked);
  if (Starts.Redirected != Before) {
    // The medium booted: found by its stored option, after Space.
    if (Starts.BootCurrent.empty()) {
      Expect(WriteFailureReported(M), "BootCurrent missing at the start, and no write failure reported");
    } else {
      auto Option = refresh_test::OptionOf(M, BootCurrentOf(Starts.BootCurrent));
      Expect(Option && Option->Description.rfind(u"Intel USBr", 0) == 0,
             "the redirected loader started with BootCurrent naming another option");
    }
    Expect(Starts.KbcWritesBefore >= 2, "the redirected loader started without Space pressed");
    Expect(!Hooked.Returned || Hooked.Status != EFI_UNSUPPORTED, "a remote-media boot that booted reports none");
  }
  if (After == Phase::On) {
    ReleaseDriverLifeBlocks(M);
  }
  return After;
}

// A boot after the remote boot is over, as the platform's boot manager
// runs it with a refresh.
void RefreshBoot(sim::Machine &M, const RemoteMediaBoard &Board) {
  PowerOn(M, Board, [](sim::Machine &B) {
    ConnectEverything(B);
    Phase Refreshed = Ended(B, B.Run(RefreshBootOptions));
    if (Refreshed == Phase::On) {
      ReleaseDriverLifeBlocks(B);
    }
    return Refreshed;
  });
}

Scenario RemoteMediaBoot() {
  // The board of the machine being built, for the next boot.
  auto Current = std::make_shared<RemoteMediaBoard>();
  return {"remote-media-boot",
          [Current](sim::Machine &M) {
            auto Starts = std::make_shared<LoaderStarts>();
            // The fixed SATA disk with a vendor's loader and its option,
            // Boot0001, which every run must keep.
            M.Add<sim::StorageDrivers>();
            auto Disk = std::make_shared<sim::Medium>();
            Disk->Data.assign(64 * 512, 0);
            auto Volume = std::make_shared<sim::FileTree>();
            sim::Bytes VendorLoader = boot_test::LoaderImage(1);
            Volume->AddFile(boot_test::kLoaderFile, VendorLoader);
            Disk->Volumes[0] = Volume;
            M.Add<sim::StorageController>(boot_test::SataFunction()).Attach("fixed disk", Disk);
            M.Variables().Put(u"Boot0001", gEfiGlobalVariableGuid, 7,
                              refresh_test::LoadOptionImage(1, u"Vendor OS",
                                                            boot_test::BootOptionMachine::DiskFilePath(boot_test::kLoaderFile),
                                                            {}, std::nullopt));
            M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {1, 0});
            M.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, boot_test::PlatformList({1}));
            M.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, boot_test::PlatformList({}));
            M.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, 1});

            sim::Bytes Redirected = boot_test::LoaderImage(7);
            RemoteMediaBoard Board = remote_board::AddRemoteMediaBoard(M, Redirected);
            M.RegisterImage({.Name = "redirected BOOTX64.EFI",
                             .Buffer = Redirected,
                             .Entry = [Starts](sim::Machine &B, EFI_HANDLE) {
                               Starts->Redirected++;
                               auto Current = B.Variables().Find(u"BootCurrent", gEfiGlobalVariableGuid);
                               Starts->BootCurrent = Current ? Current->Data : sim::Bytes{};
                               Starts->KbcWritesBefore = B.Kbc().Writes().size();
                               Starts->SecureBoot = ByteOf(B, u"SecureBootEnable", gSecureBootEnableGuid);
                               return EFI_SUCCESS;
                             }});
            M.RegisterImage({.Name = "vendor loader", .Buffer = VendorLoader, .Entry = [Starts](sim::Machine &, EFI_HANDLE) {
                               Starts->Other++;
                               return EFI_SUCCESS;
                             }});
            Board.RequestRemoteMedia(true);

            BootStep Requested = [Board, Starts](sim::Machine &B) {
              PowerOn(B, Board, [&](sim::Machine &On) { return BootManagerPhase(On, Board, *Starts); });
            };
            BootStep Withdrawn = [Board, Starts](sim::Machine &B) {
              Board.RequestRemoteMedia(false);
              PowerOn(B, Board, [&](sim::Machine &On) { return BootManagerPhase(On, Board, *Starts); });
              // Only the redirected medium is ever booted, and by the
              // request's boot only.
              Expect(Starts->Other == 0, "the vendor's loader started by a remote-media boot");
              Expect(Starts->Redirected <= 1, "the redirected loader started again without the request");
              if (Undisturbed(B)) {
                Expect(Starts->Redirected == 1 && Starts->SecureBoot == 0,
                       "the undisturbed request did not boot the medium with Secure Boot off");
                Expect(ByteOf(B, u"SecureBootEnable", gSecureBootEnableGuid) == 1, "Secure Boot not restored");
              }
            };
            BootStep Refreshed = [Board](sim::Machine &B) { RefreshBoot(B, Board); };
            *Current = Board;
            return std::vector<BootStep>{Requested, Withdrawn, Refreshed};
          },
          [Current](sim::Machine &B) { RefreshBoot(B, *Current); }};
}

TEST(RemoteMediaSweep, EveryOperationFailingInTurn) { RunFaultInjectionSweep(RemoteMediaBoot()); }
TEST(RemoteMediaSweep, PowerLostAfterEveryWrite) { RunPowerLossSweep(RemoteMediaBoot()); }

}  // namespace
}  // namespace sweep

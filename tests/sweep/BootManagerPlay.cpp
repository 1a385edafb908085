/** @file
  The boot manager's part in the remote-boot, boot-flow and
  special-command scenarios.
**/
#include "BootManagerPlay.h"

#include "entry/ManageabilityEntry.h"
#include "me/MeInterfaces.h"
#include "paths/DevicePathConnect.h"
#include "refresh/BootOptionRefresh.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/StorageController.h"
#include "support/BootOptionMachine.h"
#include "support/RefreshBoard.h"

namespace sweep {
namespace {

constexpr size_t kRefreshHookOffset = 0xD8;
// ExpectBootCurrentOrItsReport looks for this value among the status code reports to excuse a
// loader that started without BootCurrent.
constexpr UINT32 kVariableWriteFailureCode = 0x03058002;

}  // namespace

// An absent variable and an empty one both give nullopt, which compares unequal to any byte: a
// check for 0 does not match a variable that isn't there.
std::optional<UINT8> FirstByteOf(sim::Machine &M, const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = M.Variables().Find(Name, Guid);
  if (!Found || Found->Data.empty()) {
    return std::nullopt;
  }
  return Found->Data[0];
}

Phase Ended(sim::Machine &M, const sim::RunResult &Result) {
  if (!Result.Reset) {
    return M.Booted() ? Phase::On : Phase::Off;
  }
  // A power cut returns before the Secure Boot check, so that check binds only resets that were
  // requested, not a run cut off between two writes.
  if (Result.Reset->PowerLoss) {
    return Phase::Off;
  }
  // An absent SecureBootEnable skips the check, but with the value 0 an absent RestoreBootSettings
  // fails it just as a wrong value does.
  if (FirstByteOf(M, u"SecureBootEnable", gSecureBootEnableGuid) == 0) {
    Expect(FirstByteOf(M, u"RestoreBootSettings", gRestoreBootSettingsGuid) == 1,
           "reset with Secure Boot off and no RestoreBootSettings mark");
  }
  return Phase::Reset;
}

void PowerOn(sim::Machine &M, const BootBody &Body, const std::function<void()> &BeforeBoot) {
  // The Secure Boot switch resets once each way; more is a machine that
  // never comes up.
  for (int Attempt = 0; Attempt < 4; Attempt++) {
    if (BeforeBoot) {
      BeforeBoot();
    }
    M.Boot();
    // A reset inside the entry point skips Body and goes straight to the next attempt. With resets
    // in attempts 0 and 1, Body can first finish in attempt 2; four resets in a row reach the
    // failure below.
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

void ConnectEverything(sim::Machine &M) {
  // Faults stay paused only for the connection; without the second call, the driver code run
  // afterwards would meet no injected failures.
  M.PauseFaults(true);
  M.Run(ConnectAllControllers);
  M.PauseFaults(false);
}

std::optional<sim::RunResult> CallRefreshHook(sim::Machine &M, const sim::BootManagerHooks &Hooks) {
  // A record the driver did not fill still holds the boot manager's marker
  // bytes.
  uint64_t Pointer = Hooks.Pointer(kRefreshHookOffset);
  // The multiplication repeats the marker byte in all eight bytes of the pointer: 0x5A would give
  // 0x5A5A5A5A5A5A5A5A.
  if (Pointer == 0 || Pointer == 0x0101010101010101ull * sim::BootManagerHooks::UNWRITTEN) {
    return std::nullopt;
  }
  return M.Run(reinterpret_cast<EFI_STATUS(EFIAPI *)()>(Pointer));
}

Phase RefreshPhase(sim::Machine &M) {
  ConnectEverything(M);
  Phase Refreshed = Ended(M, M.Run(RefreshBootOptions));
  // Blocks are released only while the machine is still on; after a reset or a power loss this
  // boot runs no more driver code.
  if (Refreshed == Phase::On) {
    ReleaseDriverLifeBlocks(M);
  }
  return Refreshed;
}

// Resets the driver asked for don't count as a disturbance. Failed pool allocations are counted
// apart from the other injected faults, so both counters must be zero.
bool Undisturbed(sim::Machine &M) {
  for (const sim::ResetRequest &Reset : M.Resets()) {
    if (Reset.PowerLoss) {
      return false;
    }
  }
  return M.FaultsInjected() == 0 && M.Pool().Statistics().FailedInjected == 0;
}

void RegisterLoader(sim::Machine &M, const std::string &Name, const sim::Bytes &Data,
                    std::shared_ptr<std::vector<LoaderStart>> Starts, EFI_STATUS LoadStatus) {
  // The entry captures Name and Starts by value, so the shared list lives as long as the
  // registered image does.
  M.RegisterImage({.Name = Name, .Buffer = Data, .LoadStatus = LoadStatus, .Entry = [Name, Starts](sim::Machine &B, EFI_HANDLE) {
                     LoaderStart Start{.Loader = Name};
                     auto Current = B.Variables().Find(u"BootCurrent", gEfiGlobalVariableGuid);
                     // The two bytes are little-endian: 01 00 reads as 0x0001. Any other size
                     // leaves BootCurrent empty, the same as an absent variable.
                     if (Current && Current->Data.size() == 2) {
                       Start.BootCurrent = static_cast<UINT16>(Current->Data[0] | Current->Data[1] << 8);
                     }
                     Start.KbcWrites = B.Kbc().Writes().size();
                     Start.SecureBoot = FirstByteOf(B, u"SecureBootEnable", gSecureBootEnableGuid);
                     Starts->push_back(Start);
                     return EFI_SUCCESS;
                   }});
}

void AddVendorDisk(sim::Machine &M, const std::shared_ptr<std::vector<LoaderStart>> &Starts) {
  M.Add<sim::StorageDrivers>();
  auto Disk = std::make_shared<sim::Medium>();
  Disk->Data.assign(64 * 512, 0);
  auto Volume = std::make_shared<sim::FileTree>();
  sim::Bytes Loader = boot_test::LoaderImage(1);
  Volume->AddFile(boot_test::kLoaderFile, Loader);
  Disk->Volumes[0] = Volume;
  M.Add<sim::StorageController>(boot_test::SataFunction()).Attach("fixed disk", Disk);
  // The file on the volume and the registration get the same bytes, which ties the loader read
  // from the disk to this entry.
  RegisterLoader(M, kVendorLoader, Loader, Starts);
  // Attributes 7 are non-volatile, boot service and runtime access together (1 + 2 + 4), so the
  // option survives the resets between boots.
  M.Variables().Put(u"Boot0001", gEfiGlobalVariableGuid, 7,
                    refresh_test::LoadOptionImage(1, u"Vendor OS",
                                                  boot_test::BootOptionMachine::DiskFilePath(boot_test::kLoaderFile),
                                                  {}, std::nullopt));
}

void ExpectBootCurrentOrItsReport(sim::Machine &M, const LoaderStart &Start) {
  if (Start.BootCurrent) {
    return;
  }
  bool Reported = false;
  for (const sim::StatusCodeReport &Report : M.StatusCodes().Reports()) {
    Reported |= Report.Value == kVariableWriteFailureCode;
  }
  Expect(Reported, Start.Loader + " started without BootCurrent, and no write failure reported");
}

}  // namespace sweep

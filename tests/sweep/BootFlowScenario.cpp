/** @file
  The boot of one option, swept with every operation failing in turn and
  with the power lost after every non-volatile write: an operating system
  installer left its loader on a SATA disk's EFI system partition, stored
  it as Boot0009 with a short-form hard-drive path and set BootNext to it;
  the boot manager refreshes the options and boots the first one loaded
  (the BootNext option: BootNext deleted, BootCurrent written, the short
  form expanded by a device scan that caches the partition in "HDDP", the
  loader started); the next boot refreshes and boots the first option of
  BootOrder through the cache.
**/
#include <memory>

#include "BootManagerPlay.h"
#include "bootexec/BootOption.h"
#include "bootmodel/BootOrder.h"
#include "refresh/BootOptionRefresh.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/StorageController.h"
#include "support/BootOptionMachine.h"
#include "support/LoaderDisk.h"

namespace sweep {
namespace {

constexpr UINT32 kSignature = 0x5A17F00D;
constexpr EFI_GUID kHddpGuid = {0xFAB7E9E1, 0x39DD, 0x4F2B, {0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE}};
const std::u16string kLoaderPath = u"\\EFI\\ubuntu\\shimx64.efi";
const std::string kLoader = "shimx64.efi";

// What BootOption left in the entry it booted.
struct Booted {
  UINTN Number = 0;
  BOOLEAN BootNextMark = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;
};

// The boot manager's part: every controller connected, the options
// refreshed, then the first option loaded (BootNext's when it is set)
// booted. A boot that reports success started the option's loader under
// its number; a loader that started was reported as a success.
Phase RefreshAndBootFirst(sim::Machine &M, const std::vector<LoaderStart> &Starts, std::optional<Booted> &Result) {
  ConnectEverything(M);
  Phase Refreshed = Ended(M, M.Run(RefreshBootOptions));
  if (Refreshed != Phase::On) {
    return Refreshed;
  }
  const size_t Before = Starts.size();
  Result.reset();
  Phase After = Ended(M, M.Run([&] {
    UINTN Count = 0;
    BOOT_ENTRY *Entries = LoadBootOptions(&Count);
    if (Entries == nullptr) {
      return;
    }
    BootOption(&Entries[0]);
    Result = Booted{Entries[0].Number, Entries[0].BootNextMark, Entries[0].BootStatus};
    FreePool(Entries[0].BootExitData);
    FreeBootEntryArray(Entries, Count);
  }));
  if (Result) {
    const size_t Started = Starts.size() - Before;
    if (Result->Status == EFI_SUCCESS) {
      Expect(Started == 1, "BootOption reported success without starting one loader");
    } else {
      Expect(Started == 0, "BootOption reported a failure after starting the loader");
    }
    if (Started == 1) {
      ExpectBootCurrentOrItsReport(M, Starts.back());
      Expect(!Starts.back().BootCurrent || *Starts.back().BootCurrent == Result->Number,
             "the loader started with BootCurrent naming another option");
    }
  }
  if (After == Phase::On) {
    ReleaseDriverLifeBlocks(M);
  }
  return After;
}

// The installer's disk on the SATA controller at Pci(0x17,0), its
// Boot0009 as BootOrder's only option and as BootNext, the platform's lists
// allowing every option, and the boot manager's record.
void AddInstalledDisk(sim::Machine &M, const std::shared_ptr<std::vector<LoaderStart>> &Starts) {
  InstallFullBootPathMarker(M);
  M.Add<sim::BootManagerHooks>();
  M.Add<sim::StorageDrivers>();
  auto Disk = std::make_shared<sim::Medium>();
  Disk->Data = loader_disk::DiskImage(kSignature);
  auto Tree = std::make_shared<sim::FileTree>();
  sim::Bytes Loader = boot_test::LoaderImage(9);
  Tree->AddFile(kLoaderPath, Loader);
  Disk->Volumes[1] = Tree;
  M.Add<sim::StorageController>(sim::SataControllerFunction()).Attach("disk", Disk);
  RegisterLoader(M, kLoader, Loader, Starts);
  M.Variables().Put(u"Boot0009", gEfiGlobalVariableGuid, 7,
                    loader_disk::InstallerOption(kSignature, kLoaderPath, u"ubuntu"));
  M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {9, 0});
  M.Variables().Put(u"BootNext", gEfiGlobalVariableGuid, 7, {9, 0});
  M.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, boot_test::PlatformList({}));
  M.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, boot_test::PlatformList({}));
  M.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, 1});
}

Scenario BootFlow() {
  return {"boot-flow",
          [](sim::Machine &M) {
            auto Starts = std::make_shared<std::vector<LoaderStart>>();
            AddInstalledDisk(M, Starts);
            BootStep BootNext = [Starts](sim::Machine &B) {
              std::optional<Booted> Result;
              PowerOn(B, [&](sim::Machine &On) { return RefreshAndBootFirst(On, *Starts, Result); });
              if (Undisturbed(B)) {
                Expect(Result && Result->Number == 9 && Result->BootNextMark && Result->Status == EFI_SUCCESS,
                       "the undisturbed boot did not boot the BootNext option");
                Expect(!B.Variables().Exists(u"BootNext", gEfiGlobalVariableGuid), "BootNext kept after its boot");
                Expect(B.Variables().Exists(u"HDDP", kHddpGuid), "the expanded partition not cached");
              }
            };
            BootStep Order = [Starts](sim::Machine &B) {
              std::optional<Booted> Result;
              PowerOn(B, [&](sim::Machine &On) { return RefreshAndBootFirst(On, *Starts, Result); });
              if (Undisturbed(B)) {
                Expect(Result && Result->Status == EFI_SUCCESS && Starts->size() == 2,
                       "the undisturbed boot did not boot the first option of BootOrder");
              }
            };
            return std::vector<BootStep>{BootNext, Order};
          },
          [](sim::Machine &B) { PowerOn(B, RefreshPhase); }};
}

TEST(BootFlowSweep, EveryOperationFailingInTurn) { RunFaultInjectionSweep(BootFlow()); }
TEST(BootFlowSweep, PowerLostAfterEveryWrite) { RunPowerLossSweep(BootFlow()); }

}  // namespace
}  // namespace sweep

/** @file
  The boot of an option, swept with every operation failing in turn and
  with the power lost after every non-volatile write: an operating system
  installer left its loader on a SATA disk's EFI system partition, stored
  it as Boot0009 with a short-form hard-drive path after an unsigned tool's
  Boot0004 on the same partition, and set BootNext to it; Secure Boot is
  on and the memory-type statistics are kept. The boot manager refreshes
  the options and boots them in the order loaded until one starts: first
  the BootNext option (BootNext deleted, BootCurrent written, the short
  form expanded by a device scan that caches the partition in "HDDP", the
  statistics written, the loader started); the next boot refreshes and
  boots BootOrder through the cache, where Secure Boot refuses the tool
  (the dialog, the load error) and the loader starts next.
**/
#include <memory>

#include "BootManagerPlay.h"
#include "bootexec/BootOption.h"
#include "bootmodel/BootOrder.h"
#include "core/PlatformPcd.h"
#include "refresh/BootOptionRefresh.h"
#include "sim/devices/BootPlatformStandIns.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/StorageController.h"
#include "support/BootOptionMachine.h"
#include "support/LoaderDisk.h"

namespace sweep {
namespace {

constexpr UINT32 kSignature = 0x5A17F00D;
constexpr EFI_GUID kHddpGuid = {0xFAB7E9E1, 0x39DD, 0x4F2B, {0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE}};
const std::u16string kLoaderPath = u"\\EFI\\ubuntu\\shimx64.efi";
const std::u16string kToolPath = u"\\EFI\\tool\\unsigned.efi";
const std::string kLoader = "shimx64.efi";

// What BootOption left in an entry it booted.
struct Booted {
  UINTN Number = 0;
  BOOLEAN BootNextMark = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;
};

// Boots the entries in order until one reports success. A boot that
// reports success started one loader, under the entry's number; one that
// reports a failure started none.
void BootInOrder(sim::Machine &M, const std::vector<LoaderStart> &Starts, std::vector<Booted> &Results) {
  UINTN Count = 0;
  BOOT_ENTRY *Entries = LoadBootOptions(&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    const size_t Before = Starts.size();
    BootOption(&Entries[Index]);
    Booted Result{Entries[Index].Number, Entries[Index].BootNextMark, Entries[Index].BootStatus};
    Results.push_back(Result);
    FreePool(Entries[Index].BootExitData);
    Entries[Index].BootExitData = nullptr;
    const size_t Started = Starts.size() - Before;
    if (Result.Status != EFI_SUCCESS) {
      Expect(Started == 0, "BootOption reported a failure after starting the loader");
      continue;
    }
    Expect(Started == 1, "BootOption reported success without starting one loader");
    if (Started == 1) {
      ExpectBootCurrentOrItsReport(M, Starts.back());
      Expect(!Starts.back().BootCurrent || *Starts.back().BootCurrent == Result.Number,
             "the loader started with BootCurrent naming another option");
    }
    break;
  }
  FreeBootEntryArray(Entries, Count);
}

// The boot manager's part: every controller connected, the options
// refreshed, then booted in order.
Phase RefreshAndBoot(sim::Machine &M, const std::vector<LoaderStart> &Starts, std::vector<Booted> &Results) {
  ConnectEverything(M);
  Phase Refreshed = Ended(M, M.Run(RefreshBootOptions));
  if (Refreshed != Phase::On) {
    return Refreshed;
  }
  Results.clear();
  Phase After = Ended(M, M.Run([&] { BootInOrder(M, Starts, Results); }));
  if (After == Phase::On) {
    ReleaseDriverLifeBlocks(M);
  }
  return After;
}

// The installer's disk on the SATA controller at Pci(0x17,0), Boot0004
// and Boot0009 in BootOrder and Boot0009 as BootNext, the platform's lists
// allowing every option, the boot manager's record, Secure Boot on with
// its dialog, and the memory-type statistics of this boot and the last.
sim::MessageDialogStandIn *AddInstalledDisk(sim::Machine &M, const std::shared_ptr<std::vector<LoaderStart>> &Starts) {
  InstallFullBootPathMarker(M);
  M.Add<sim::BootManagerHooks>();
  M.Add<sim::StorageDrivers>();
  auto Disk = std::make_shared<sim::Medium>();
  Disk->Data = loader_disk::DiskImage(kSignature);
  auto Tree = std::make_shared<sim::FileTree>();
  sim::Bytes Loader = boot_test::LoaderImage(9);
  Tree->AddFile(kLoaderPath, Loader);
  sim::Bytes Tool = boot_test::LoaderImage(4);
  Tree->AddFile(kToolPath, Tool);
  Disk->Volumes[1] = Tree;
  M.Add<sim::StorageController>(sim::SataControllerFunction()).Attach("disk", Disk);
  RegisterLoader(M, kLoader, Loader, Starts);
  RegisterLoader(M, "unsigned tool", Tool, Starts, EFI_SECURITY_VIOLATION);
  M.Variables().Put(u"Boot0004", gEfiGlobalVariableGuid, 7,
                    loader_disk::InstallerOption(kSignature, kToolPath, u"Unsigned tool"));
  M.Variables().Put(u"Boot0009", gEfiGlobalVariableGuid, 7,
                    loader_disk::InstallerOption(kSignature, kLoaderPath, u"ubuntu"));
  M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {4, 0, 9, 0});
  M.Variables().Put(u"BootNext", gEfiGlobalVariableGuid, 7, {9, 0});
  M.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, boot_test::PlatformList({}));
  M.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, boot_test::PlatformList({}));
  M.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, 1});
  M.OnBoot([](sim::Machine &B) { B.Variables().Put(u"SecureBoot", gEfiGlobalVariableGuid, 6, {1}); });
  auto *Dialog = &M.Add<sim::MessageDialogStandIn>();
  M.Add<sim::UserInteractionStandIn>();
  M.Pcd().SetBool(PCD_TOKEN_MEMORY_TYPE_UPDATE, true);
  M.Hobs().AddGuidHob(sim::kMemoryTypeInformationGuid, sim::MemoryTypeBytes({{4, 100}}));
  M.Add<sim::MemoryTypeUse>(std::vector<sim::MemoryTypePages>{{4, 120}});
  return Dialog;
}

Scenario BootFlow() {
  return {"boot-flow",
          [](sim::Machine &M) {
            auto Starts = std::make_shared<std::vector<LoaderStart>>();
            sim::MessageDialogStandIn *Dialog = AddInstalledDisk(M, Starts);
            BootStep BootNext = [Starts](sim::Machine &B) {
              std::vector<Booted> Results;
              PowerOn(B, [&](sim::Machine &On) { return RefreshAndBoot(On, *Starts, Results); });
              if (Undisturbed(B)) {
                Expect(Results.size() == 1 && Results[0].Number == 9 && Results[0].BootNextMark &&
                           Results[0].Status == EFI_SUCCESS,
                       "the undisturbed boot did not boot the BootNext option");
                Expect(!B.Variables().Exists(u"BootNext", gEfiGlobalVariableGuid), "BootNext kept after its boot");
                Expect(B.Variables().Exists(u"HDDP", kHddpGuid), "the expanded partition not cached");
                Expect(B.Variables().Exists(u"MemoryTypeInformation", sim::kMemoryTypeInformationGuid),
                       "the memory-type statistics not kept");
              }
            };
            BootStep Order = [Starts, Dialog](sim::Machine &B) {
              std::vector<Booted> Results;
              PowerOn(B, [&](sim::Machine &On) { return RefreshAndBoot(On, *Starts, Results); });
              if (Undisturbed(B)) {
                Expect(Results.size() == 2 && Results[0].Number == 4 && Results[0].Status == EFI_SECURITY_VIOLATION &&
                           Results[1].Number == 9 && Results[1].Status == EFI_SUCCESS && Starts->size() == 2,
                       "the undisturbed boot did not pass from the refused tool to the loader");
                Expect(Dialog->Calls.size() == 1, "no Secure Boot dialog");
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

/** @file
  The recovery boot and the pre-boot authentication launch, swept with
  every operation failing in turn and with the power lost after every
  non-volatile write: a recovery request on a machine with a locked
  self-encrypting drive (a cold reset with its marker, then the recovery
  loader in the next boot), a recovery request for the MBR disk with the
  "QV_RECOVERY" partition (booted through the legacy BIOS), and disk boots
  whose pre-boot application asks for recovery from a volume whose
  loaders fail, then reports an error.
**/
#include <memory>

#include "BootManagerPlay.h"
#include "Sweep.h"
#include "core/DriverGuids.h"
#include "recovery/RecoveryBoot.h"
#include "support/LegacyMachine.h"
#include "support/PreBootMachine.h"

namespace sweep {
namespace {

using preboot_test::kAppFile;
using preboot_test::kFilterGuid;
using preboot_test::kOsLoader;
using preboot_test::kPiSetting;
using preboot_test::kPiSettingSpace;
using preboot_test::kQvLoader;
using preboot_test::kSecret;

void StartAndConnect(sim::Machine &M) {
  StartDriver(M);
  ConnectEverything(M);
}

// A loader at Path on Tree; Entry is what it does when started.
void AddLoader(sim::Machine &M, sim::FileTree &Tree, const char16_t *Path, UINT8 Tag,
               std::function<EFI_STATUS(sim::Machine &, EFI_HANDLE)> Entry) {
  sim::Bytes Image = boot_test::LoaderImage(Tag);
  Tree.AddFile(Path, Image);
  sim::ImageSpec Spec;
  Spec.Name = sim::Utf8(Path);
  Spec.Buffer = Image;
  Spec.Entry = std::move(Entry);
  M.RegisterImage(std::move(Spec));
}

// A disk on the next port of Controller.
std::shared_ptr<sim::Medium> AttachDisk(sim::StorageController &Controller, sim::Bytes Image) {
  auto Disk = std::make_shared<sim::Medium>();
  Disk->Data = std::move(Image);
  Controller.Attach("disk " + std::to_string(Controller.Disks().size()), Disk);
  return Disk;
}

// The board of both scenarios: a fixed disk with the operating system's
// loader at Pci(0x17,0), the platform's lists, and at Pci(0x17,1) a GPT
// disk whose volume holds the recovery loaders; the chipset's legacy
// region and the platform drivers a boot calls.
struct RecoveryBoard {
  explicit RecoveryBoard(sim::Machine &M) {
    M.Add<sim::StorageDrivers>();
    auto System = std::make_shared<sim::Medium>();
    System->Data.assign(64 * 512, 0);
    System->Volumes[0] = SystemVolume;
    M.Add<sim::StorageController>(sim::SataControllerFunction()).Attach("fixed disk", System);
    M.Add<sim::LegacyRegionModel>();
    M.Add<sim::MessageDialogStandIn>();
    M.Add<sim::UserInteractionStandIn>();
    M.Add<sim::BootReturnNotifyStandIn>();
    Second = &M.Add<sim::StorageController>(sim::SataControllerFunction(1));
    AttachDisk(*Second, sim::GptImage({{recovery_test::kOsPartition, 34, 199}}))->Volumes[1] = RecoveryVolume;
    for (const char16_t *Name : {u"QV_UefiBootOrder", u"QV_LegacyBootOrder"}) {
      M.Variables().Put(Name, gPlatformVendorGuid, 7, boot_test::PlatformList({}));
    }
    M.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, 1});
  }
  // A self-encrypting drive with locking enabled.
  void AttachLockedDrive() {
    auto Disk = AttachDisk(*Second, sim::Bytes(64 * 512, 0));
    Disk->Security = std::make_shared<sim::SecurityDrive>();
    Disk->Security->Discovery = sim::TcgDiscoveryResponse(true, true);
  }

  std::shared_ptr<sim::FileTree> SystemVolume = std::make_shared<sim::FileTree>();
  std::shared_ptr<sim::FileTree> RecoveryVolume = std::make_shared<sim::FileTree>();
  sim::StorageController *Second = nullptr;
};

// The option a recovery boot stores for the loader it boots: made only by
// a run that got as far as booting it.
bool IsRecoveryLoaderOption(const sim::Bytes &Image) {
  std::u16string Description;
  for (size_t Offset = 6; Offset + 1 < Image.size() && (Image[Offset] | Image[Offset + 1]) != 0; Offset += 2) {
    Description.push_back(static_cast<char16_t>(Image[Offset] | (Image[Offset + 1] << 8)));
  }
  return Description == kQvLoader + 1 || Description == kOsLoader + 1;
}

// Where the "QV_RECOVERY" partition of the MBR disk starts.
constexpr UINT32 kRecoveryStart = 100;

bool ColdResetMarkerPresent(sim::Machine &M) { return M.Variables().Exists(u"F11ColdReset", gPlatformVendorGuid); }

// A boot that ended in a cold reset for the locked drive must leave the
// marker behind, or every later recovery request resets again.
void ExpectMarkerWithColdReset(sim::Machine &M, const sim::RunResult &R) {
  if (R.Reset && R.Reset->Type == EfiResetCold && !R.Reset->PowerLoss) {
    Expect(ColdResetMarkerPresent(M), "a cold reset for the locked drive without its marker");
  }
}

// A recovery request as the pre-boot application's result brings it: the
// target found and recorded, then booted.
void RecoveryRequest(sim::Machine &M) {
  StartAndConnect(M);
  sim::RunResult R = M.Run([&M] {
    if (FindRecoveryTarget()) {
      Expect(M.Variables().Exists(u"Gpt_OS_Recovery_Handle", gPlatformVendorGuid) ||
                 M.Variables().Exists(u"Mbr_OS_Recovery_Handle", gPlatformVendorGuid),
             "a recovery target reported found but not recorded");
      RecoveryBoot();
    }
  });
  ExpectMarkerWithColdReset(M, R);
}

// The system recovery loader starts the recovery environment, which ends
// the boot as the operating system later does.
Scenario RecoveryLockedDrive() {
  auto Recovered = std::make_shared<bool>(false);
  Scenario S = {"recovery-locked-drive",
                [Recovered](sim::Machine &M) {
                  *Recovered = false;
                  RecoveryBoard Board(M);
                  Board.AttachLockedDrive();
                  AddLoader(M, *Board.RecoveryVolume, kQvLoader, 0x41, [Recovered](sim::Machine &B, EFI_HANDLE) {
                    *Recovered = true;
                    B.RuntimeServices()->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
                    return EFI_SUCCESS;
                  });
                  return std::vector<BootStep>{RecoveryRequest, RecoveryRequest};
                },
                BootAndRefresh,
                [Recovered](sim::Machine &M, bool) {
                  // After its cold reset the machine comes back to the same
                  // request: once the marker is gone again, the recovery
                  // environment must have been started (unless the power
                  // went on the way).
                  bool PowerLost = false;
                  for (const sim::ResetRequest &Reset : M.Resets()) {
                    PowerLost |= Reset.PowerLoss;
                  }
                  if (!PowerLost && !M.Resets().empty() && M.Resets()[0].Type == EfiResetCold &&
                      !ColdResetMarkerPresent(M)) {
                    Expect(*Recovered, "the cold reset was made and the recovery environment never started");
                  }
                }};
  S.MadeOnTheWay = IsRecoveryLoaderOption;
  return S;
}

// Boots the fixed disk's stored option as the boot manager does; the pre-boot
// application runs first. Its setting must come back, its data block be
// wiped before it is freed, and a boot reported done have started the
// option's loader.
BootStep BootTheDiskOption(std::shared_ptr<unsigned> OptionStarts) {
  return [OptionStarts](sim::Machine &M) {
    StartAndConnect(M);
    unsigned StartsBefore = *OptionStarts;
    bool SettingBefore = M.Pcd().GetBoolEx(kPiSettingSpace, kPiSetting);
    size_t FreedBefore = M.Pool().FreedWatched().size();
    EFI_STATUS Status = EFI_NOT_STARTED;
    sim::RunResult R = BootOneOption(M, [](BOOT_ENTRY *Entry) { return ReadBootOptionByNumber(0, Entry); }, &Status);
    ReleaseDriverLifeBlocks(M);
    ExpectMarkerWithColdReset(M, R);
    if (!R.Returned) {
      return;
    }
    Expect(M.Pcd().GetBoolEx(kPiSettingSpace, kPiSetting) == SettingBefore, "the launch setting was not put back");
    for (size_t Index = FreedBefore; Index < M.Pool().FreedWatched().size(); Index++) {
      Expect(M.Pool().FreedWatched()[Index].Bytes == sim::Bytes(kSecret.size(), 0),
             "the application's data block freed unwiped");
    }
    if (!EFI_ERROR(Status)) {
      Expect(*OptionStarts == StartsBefore + 1, "a boot reported done without starting its loader");
    }
  };
}

// The application on a volume of its own asks for recovery in the first
// boot (the GPT volume's loaders both fail, so the boot goes on to the
// option asked for) and reports an error in the second (its dialog, then
// the option).
Scenario PreBootRecovery() {
  Scenario S = {"preboot-recovery",
          [](sim::Machine &M) {
            RecoveryBoard Board(M);
            auto Starts = std::make_shared<unsigned>(0);
            AddLoader(M, *Board.SystemVolume, boot_test::kLoaderFile, 0x31, [Starts](sim::Machine &, EFI_HANDLE) {
              ++*Starts;
              return EFI_SUCCESS;
            });
            auto Fail = [](sim::Machine &, EFI_HANDLE) { return EFI_LOAD_ERROR; };
            AddLoader(M, *Board.RecoveryVolume, kQvLoader, 0x41, Fail);
            AddLoader(M, *Board.RecoveryVolume, kOsLoader, 0x42, Fail);
            auto App = AttachDisk(*Board.Second, sim::MbrImage(0x4D42, {{64, 128, 0x07}}));
            App->Volumes[1] = std::make_shared<sim::FileTree>();
            App->Volumes[1]->AddFile(kAppFile, boot_test::LoaderImage(0x51));
            M.Add<sim::HiiDatabase>();
            auto *Launcher = &M.Add<sim::PreBootAppLaunchStandIn>();
            Launcher->Result = 0xFF01;
            M.AddDevice(std::make_shared<sim::PreBootAppDataStandIn>(kSecret));
            M.Pcd().SetBoolEx(kPiSettingSpace, kPiSetting, false);
            M.Variables().Put(u"FilterBootOrder", kFilterGuid, 7, {0x01, 0x00});
            sim::Bytes Loader = boot_test::BootOptionMachine::DiskFilePath(boot_test::kLoaderFile);
            M.Variables().Put(u"Boot0000", gEfiGlobalVariableGuid, 7,
                              legacy_test::OptionImage({1, u"Vendor OS", Loader, {}, 0x10}));
            M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {0, 0});
            BootStep ErrorReported = [Launcher, Starts](sim::Machine &B) {
              Launcher->Result = 0xFF0F;
              BootTheDiskOption(Starts)(B);
            };
            return std::vector<BootStep>{BootTheDiskOption(Starts), ErrorReported};
          },
          BootAndRefresh};
  S.MadeOnTheWay = IsRecoveryLoaderOption;
  return S;
}

// A recovery request for the MBR disk: whatever fails, the legacy BIOS is
// never handed the disk with the partition's start recorded but unarmed,
// nor armed with another start.
BootStep MbrRecoveryRequest(std::shared_ptr<sim::LegacyBios *> Bios) {
  return [Bios](sim::Machine &M) {
    size_t CallsBefore = (*Bios)->LegacyBootCalls.size();
    RecoveryRequest(M);
    ReleaseDriverLifeBlocks(M);
    if ((*Bios)->LegacyBootCalls.size() == CallsBefore) {
      return;
    }
    UINT32 Start = sim::LegacyRecoveryStartLba(M);
    bool Armed = sim::LegacyRecoveryArmed(M) == 1;
    Expect(Armed || Start == 0xFFFFFFFF, "the recovery disk booted with its partition recorded but unarmed");
    Expect(!Armed || Start == kRecoveryStart, "the record armed with another start");
  };
}

// The MBR disk with the "QV_RECOVERY" partition on port 1 of the second
// controller, its BBS entry and the stored legacy option of it: each
// recovery request arms the legacy record and boots the option through the
// legacy BIOS, which comes back (the disk did not boot).
Scenario RecoveryMbr() {
  auto Bios = std::make_shared<sim::LegacyBios *>(nullptr);
  return {"recovery-mbr",
          [Bios](sim::Machine &M) {
            RecoveryBoard Board(M);
            sim::Bytes Image = sim::MbrImage(0x77, {{kRecoveryStart, 400, 0x07}}, 1024);
            sim::PutNtfsVolume(Image, kRecoveryStart, u"QV_RECOVERY");
            AttachDisk(*Board.Second, Image);
            *Bios = &M.Add<sim::LegacyBios>();
            (*Bios)->Hdds = {{0, 0x17, 1, 0}};
            (*Bios)->AddEntry(sim::BbsEntry{.Bus = 0, .Device = 0x17, .Function = 1, .Class = 1, .SubClass = 6,
                                            .DeviceType = 2, .Ibv1 = 0x10 | 1, .Ibv2 = 0xFFFF});
            sim::Bytes Disk = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 1), sim::SataNode(1)});
            M.Variables().Put(u"Boot0001", gEfiGlobalVariableGuid, 7,
                              legacy_test::OptionImage(
                                  {1, u"Disk", legacy_test::LegacyPath(legacy_test::BbsNode(2, 0, "Disk"), Disk), {0, 0}, 0x10}));
            M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {1, 0});
            return std::vector<BootStep>{MbrRecoveryRequest(Bios), MbrRecoveryRequest(Bios)};
          },
          BootAndRefresh};
}

TEST(RecoverySweep, LockedDriveWithEveryOperationFailingInTurn) { RunFaultInjectionSweep(RecoveryLockedDrive()); }
TEST(RecoverySweep, LockedDriveWithThePowerLostAfterEveryWrite) { RunPowerLossSweep(RecoveryLockedDrive()); }
TEST(RecoverySweep, MbrDiskWithEveryOperationFailingInTurn) { RunFaultInjectionSweep(RecoveryMbr()); }
TEST(RecoverySweep, MbrDiskWithThePowerLostAfterEveryWrite) { RunPowerLossSweep(RecoveryMbr()); }
TEST(PreBootSweep, RecoveryRequestWithEveryOperationFailingInTurn) { RunFaultInjectionSweep(PreBootRecovery()); }
TEST(PreBootSweep, RecoveryRequestWithThePowerLostAfterEveryWrite) { RunPowerLossSweep(PreBootRecovery()); }

}  // namespace
}  // namespace sweep

/** @file
  The recovery boot and the pre-boot authentication launch, swept with
  every operation failing in turn and with the power lost after every
  non-volatile write: a recovery request on a machine with a locked
  self-encrypting drive (a cold reset with its marker, then the recovery
  loader in the next boot), and a disk boot whose pre-boot application
  asks for recovery from a volume whose loaders fail, after which the
  option asked for boots.
**/
#include <memory>

#include "Sweep.h"
#include "bootexec/BootOption.h"
#include "core/DriverGuids.h"
#include "paths/DevicePathConnect.h"
#include "recovery/RecoveryBoot.h"
#include "sim/devices/HiiDatabase.h"
#include "sim/devices/PreBootAuthVendor.h"
#include "support/RecoveryMachine.h"

namespace sweep {
namespace {

constexpr EFI_GUID kFilterGuid = {0xAD3DD830, 0x54C9, 0x4335, {0xBE, 0x28, 0xCD, 0xCA, 0x33, 0x61, 0x87, 0x13}};
constexpr EFI_GUID kPiSettingSpace = {0x3D91B1E8, 0xAE2D, 0x4EB9, {0x89, 0xAE, 0x26, 0x89, 0x56, 0x66, 0x45, 0xD1}};
constexpr UINTN kPiSetting = 0x20000022;
constexpr const char16_t *kAppFile = u"\\EFI\\Winmagic\\wmsinit64.efi";
constexpr const char16_t *kQvLoader = u"\\EFI\\QV\\SystemRecovery\\bootmgfw.efi";
constexpr const char16_t *kOsLoader = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
const sim::Bytes kSecret = {0x53, 0x45, 0x43, 0x52, 0x45, 0x54, 0x21, 0x7E};

// The boot manager's connection of every controller is another driver's
// work: nothing fails in it.
void StartAndConnect(sim::Machine &M) {
  StartDriver(M);
  M.PauseFaults(true);
  M.Run(ConnectAllControllers);
  M.PauseFaults(false);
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

// Boots the fixed disk's option as the boot manager does; the pre-boot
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
    sim::RunResult R = M.Run([&] {
      sim::Bytes Path = boot_test::BootOptionMachine::DiskFilePath(boot_test::kLoaderFile);
      BOOT_ENTRY Entry = {};
      if (EFI_ERROR(InitializeBootEntry(&Entry, BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE,
                                        u"Vendor OS", reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                                        nullptr, 0, nullptr))) {
        return;
      }
      BootOption(&Entry);
      Status = Entry.BootStatus;
      FreePool(Entry.BootExitData);
      FreeBootEntry(&Entry);
    });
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

// The application on a volume of its own asks for recovery twice; the GPT
// volume's loaders both fail, so each boot goes on to the option asked for.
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
            M.Add<sim::PreBootAppLaunchStandIn>().Result = 0xFF01;
            M.AddDevice(std::make_shared<sim::PreBootAppDataStandIn>(kSecret));
            M.Pcd().SetBoolEx(kPiSettingSpace, kPiSetting, false);
            M.Variables().Put(u"FilterBootOrder", kFilterGuid, 7, {0x01, 0x00});
            return std::vector<BootStep>{BootTheDiskOption(Starts), BootTheDiskOption(Starts)};
          },
          BootAndRefresh};
  S.MadeOnTheWay = IsRecoveryLoaderOption;
  return S;
}

TEST(RecoverySweep, LockedDriveWithEveryOperationFailingInTurn) { RunFaultInjectionSweep(RecoveryLockedDrive()); }
TEST(RecoverySweep, LockedDriveWithThePowerLostAfterEveryWrite) { RunPowerLossSweep(RecoveryLockedDrive()); }
TEST(PreBootSweep, RecoveryRequestWithEveryOperationFailingInTurn) { RunFaultInjectionSweep(PreBootRecovery()); }
TEST(PreBootSweep, RecoveryRequestWithThePowerLostAfterEveryWrite) { RunPowerLossSweep(PreBootRecovery()); }

}  // namespace
}  // namespace sweep

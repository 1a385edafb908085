/** @file
  Test fixture for the pre-boot authentication launch: the recovery
  machine with the HII database, the vendor's launch and data protocols,
  a dialog that waits for its key, the feature armed by FilterBootOrder and
  the application on a volume of its own. BootTheDiskOption boots the
  fixed disk's stored option, which runs the launch first.
**/
#pragma once

#include <functional>

#include "support/RecoveryMachine.h"
#include "sim/devices/HiiDatabase.h"
#include "sim/devices/PreBootAuthVendor.h"

namespace preboot_test {

using recovery_test::kOsPartition;
using sim::Bytes;

constexpr EFI_GUID kFilterGuid = {0xAD3DD830, 0x54C9, 0x4335, {0xBE, 0x28, 0xCD, 0xCA, 0x33, 0x61, 0x87, 0x13}};
constexpr EFI_GUID kPiSettingSpace = {0x3D91B1E8, 0xAE2D, 0x4EB9, {0x89, 0xAE, 0x26, 0x89, 0x56, 0x66, 0x45, 0xD1}};
constexpr UINTN kPiSetting = 0x20000022;
constexpr const char16_t *kAppFile = u"\\EFI\\Winmagic\\wmsinit64.efi";
constexpr const char16_t *kQvLoader = u"\\EFI\\QV\\SystemRecovery\\bootmgfw.efi";
constexpr const char16_t *kOsLoader = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
// The vendor's data block: a secret of its application.
const Bytes kSecret = {0x53, 0x45, 0x43, 0x52, 0x45, 0x54, 0x21, 0x7E, 0x01, 0x02, 0x03, 0x04};

class PreBootMachine : public recovery_test::RecoveryMachine {
 protected:
  void SetUp() override {
    RecoveryMachine::SetUp();
    Hii = &Sim.Add<sim::HiiDatabase>();
    Launcher = LauncherModel.get();
    DataProvider = DataModel.get();
    Dialog->WaitForAcceptedKey = true;
    // The platform's PCD database holds the launch setting.
    Sim.Pcd().SetBoolEx(kPiSettingSpace, kPiSetting, false);
    Sim.Variables().Put(u"FilterBootOrder", kFilterGuid, 7, {0x01, 0x00});
    AddLoader(boot_test::kLoaderFile, 1, EFI_SUCCESS);
  }
  // The application on a volume of its own (an MBR partition).
  void AttachAppVolume() { AppVolume = AttachMbrVolumeDisk({kAppFile}); }
  // Starts the driver with the application present (unless attached already).
  void Start() {
    if (!AppVolume) {
      AttachAppVolume();
    }
    if (!VendorAdded_) {
      VendorAdded_ = true;
      if (WithLauncher) {
        Sim.AddDevice(LauncherModel);
      }
      if (WithDataProvider) {
        Sim.AddDevice(DataModel);
      }
    }
    StartAndConnect();
  }

  // Boots the fixed disk's option as the boot manager would.
  // The entry lives in this boot's pool: a boot that ends in a reset takes
  // it along.
  // JustBefore runs right before the boot (to arm a failure, say).
  void BootTheDiskOption(const std::function<void()> &JustBefore = {}) {
    Bytes Path = DiskFilePath(boot_test::kLoaderFile);
    BOOT_ENTRY Entry{};
    ASSERT_EQ(InitializeBootEntry(&Entry, BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE,
                                  u"Vendor OS", reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                                  nullptr, 0, nullptr),
              EFI_SUCCESS);
    Store(Entry);
    Sim.Trace().Clear();
    if (JustBefore) {
      JustBefore();
    }
    Outcome = Sim.Run([&] { BootOption(&Entry); });
    Sim.Pool().FailAllocation(0);
    if (Outcome.Returned) {
      FreePool(Entry.BootExitData);
      FreeBootEntry(&Entry);
    }
  }
  bool TheOptionBooted() {
    std::vector<std::string> Names = Started();
    return !Names.empty() && Names.back() == sim::Utf8(boot_test::kLoaderFile);
  }
  void SetPlatformLang(const std::string &Tag) {
    Bytes Value(Tag.begin(), Tag.end());
    Value.push_back(0);
    Sim.Variables().Put(u"PlatformLang", gEfiGlobalVariableGuid, 7, Value);
  }

  // The vendor's drivers, present unless a test says otherwise before Start.
  std::shared_ptr<sim::PreBootAppLaunchStandIn> LauncherModel = std::make_shared<sim::PreBootAppLaunchStandIn>();
  std::shared_ptr<sim::PreBootAppDataStandIn> DataModel = std::make_shared<sim::PreBootAppDataStandIn>(kSecret);
  bool WithLauncher = true;
  bool WithDataProvider = true;
  sim::HiiDatabase *Hii = nullptr;
  sim::PreBootAppLaunchStandIn *Launcher = nullptr;
  sim::PreBootAppDataStandIn *DataProvider = nullptr;
  std::shared_ptr<sim::FileTree> AppVolume;
  sim::RunResult Outcome;

 private:
  bool VendorAdded_ = false;
};

}  // namespace preboot_test

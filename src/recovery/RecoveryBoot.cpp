/** @file
  Finding and booting the recovery target.
**/
#include "recovery/RecoveryBoot.h"

#include "bootexec/BootOption.h"
#include "core/DriverGuids.h"
#include "me/MeStatus.h"
#include "recovery/LegacyRecoveryBoot.h"
#include "recovery/LegacyRecoveryRecord.h"
#include "recovery/LockedDriveReset.h"
#include "recovery/MbrRecoveryPartition.h"
#include "recovery/RecoveryVariables.h"
#include "recovery/RecoveryVolume.h"

// " /RecoveryBCD" with its null: 28 bytes.
static const CHAR16 RecoveryBcdOptions[] = u" /RecoveryBCD";
static_assert(sizeof(RecoveryBcdOptions) == 28);

BOOLEAN FindRecoveryTarget() {
  if (!FindGptRecoveryVolume() && !FindMbrRecoveryPartition()) {
    return FALSE;
  }
  if (IsColdResetMarkerPresent()) {
    RecoveryBoot();
  }
  return TRUE;
}

// Boots the loader at Path on Volume as an option stored nowhere.
static EFI_STATUS BootRecoveryFile(EFI_HANDLE Volume, const CHAR16 *Path, const UINT8 *Options, UINT32 OptionsSize) {
  if (Volume == nullptr) {
    return EFI_NOT_STARTED;
  }
  // Without the volume's own path (an unknown handle has none) a file path
  // would name no device at all.
  if (DevicePathFromHandle(Volume) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> FilePath(FileDevicePath(Volume, Path));
  if (!FilePath) {
    return EFI_INVALID_PARAMETER;
  }
  BOOT_ENTRY Entry;
  EFI_STATUS Status = InitializeBootEntry(&Entry, BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE,
                                          Path, FilePath.Get(), Options, OptionsSize, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BootOptionAndFreeExitData(&Entry);
  FreeBootEntry(&Entry);
  return EFI_LOAD_ERROR;
}

EFI_STATUS BootSystemRecoveryLoader(EFI_HANDLE Volume) {
  return BootRecoveryFile(Volume, SYSTEM_RECOVERY_LOADER_PATH, nullptr, 0);
}

EFI_STATUS BootRecoveryBcd(EFI_HANDLE Volume) {
  return BootRecoveryFile(Volume, OS_BOOT_MANAGER_PATH, reinterpret_cast<const UINT8 *>(RecoveryBcdOptions),
                          sizeof(RecoveryBcdOptions));
}

// The handle variables hold numbers from an earlier step; as handles they
// only ever reach boot services, which refuse one they do not know.
static EFI_HANDLE HandleFromVariable(const CHAR16 *Name) {
  return reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>(GetRecoveryHandleVariable(Name)));
}

static VOID BootMbrRecoveryDisk(EFI_HANDLE Disk) {
  if (EFI_ERROR(SetLegacyRecoveryRecord(LEGACY_RECOVERY_ARM, 0))) {
    return;
  }
  UINT8 Request = 0;
  gRT->SetVariable(F11_REQUEST_NAME, &gPlatformVendorGuid, F11_REQUEST_ATTRIBUTES, sizeof(Request), &Request);
  LegacyBootRecoveryDisk(Disk);
}

VOID RecoveryBoot() {
  ClearQuickBootFlag();
  ColdResetForLockedDrive();
  EFI_HANDLE Volume = HandleFromVariable(GPT_RECOVERY_HANDLE_NAME);
  if (Volume != nullptr) {
    if (EFI_ERROR(BootSystemRecoveryLoader(Volume))) {
      BootRecoveryBcd(Volume);
    }
    return;
  }
  EFI_HANDLE Disk = HandleFromVariable(MBR_RECOVERY_HANDLE_NAME);
  if (Disk != nullptr) {
    BootMbrRecoveryDisk(Disk);
  }
}

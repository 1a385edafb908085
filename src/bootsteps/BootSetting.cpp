/** @file
  Cached lookup of the boot-setting protocol.
**/
#include "bootsteps/BootSetting.h"


constinit static BOOT_SETTING_PROTOCOL *gBootSetting = nullptr;

VOID ResetBootSettingState() { gBootSetting = nullptr; }

EFI_STATUS LocateBootSettingProtocol(BOOT_SETTING_PROTOCOL **Interface) {
  if (Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gBootSetting == nullptr) {
    EFI_STATUS Status = LocateProtocol(&gBootSetting);
    if (EFI_ERROR(Status)) {
      *Interface = nullptr;
      return Status;
    }
  }
  *Interface = gBootSetting;
  return EFI_SUCCESS;
}

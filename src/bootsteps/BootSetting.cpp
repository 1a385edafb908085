/** @file
  Cached lookup of the boot-setting protocol.
**/
#include "bootsteps/BootSetting.h"

#include "core/DriverState.h"

// Serves callers from gDriverState.BootSetting, so the protocol is searched for only while that
// pointer is null; a failed search also sets the caller's pointer to null.
EFI_STATUS LocateBootSettingProtocol(BOOT_SETTING_PROTOCOL **Interface) {
  if (Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gDriverState.BootSetting == nullptr) {
    EFI_STATUS Status = LocateProtocol(&gDriverState.BootSetting);
    if (EFI_ERROR(Status)) {
      *Interface = nullptr;
      return Status;
    }
  }
  *Interface = gDriverState.BootSetting;
  return EFI_SUCCESS;
}

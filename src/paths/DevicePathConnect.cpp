/** @file
  ConnectDevicePath and ConnectAllControllers.
**/
#include "paths/DevicePathConnect.h"


// The TPL the caller runs at: raising to the top and restoring at once is
// the only way firmware offers to read it.
static EFI_TPL CurrentTpl() {
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Tpl);
  return Tpl;
}

// Drivers that could produce the next handle may not have been dispatched
// yet. The dispatcher may only run at TPL_APPLICATION.
static EFI_STATUS DispatchMissingDrivers(EFI_TPL Tpl) {
  if (Tpl != TPL_APPLICATION || gDS == nullptr) {
    return EFI_NOT_FOUND;
  }
  return gDS->Dispatch();
}

EFI_STATUS ConnectDevicePath(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Handle) {
  if (Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Tpl = CurrentTpl();
  EFI_HANDLE Previous = nullptr;
  for (;;) {
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
    EFI_HANDLE Found = nullptr;
    EFI_STATUS Status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Found);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The same handle twice: connecting it did not create the next level.
    if (Previous != nullptr && Found == Previous) {
      Status = DispatchMissingDrivers(Tpl);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    Previous = Found;
    BOOLEAN AtEnd = IsDevicePathEnd(Remaining);
    gBS->ConnectController(Found, nullptr, AtEnd ? nullptr : Remaining, FALSE);
    if (Handle != nullptr) {
      *Handle = Found;
    }
    if (AtEnd) {
      return Status;
    }
  }
}

VOID ConnectAllControllers() {
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, Handles.Out()))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      gBS->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
    }
  }
  if (gDS != nullptr) {
    gDS->Dispatch();
  }
}

/** @file
  The USB redirection filter.
**/
#include "me/UsbRedirectionFilter.h"

#include "bootmodel/PlatformBootLists.h"
#include "core/DriverGuids.h"
#include "core/PlatformPcd.h"
#include "me/AsfBootOptions.h"
#include "me/MeStatus.h"

// USB mass storage is refused outright when the platform forbids booting
// from USB (or has no QV_BootOptions at all).
static BOOLEAN IsUsbBootAllowed() { return ReadPlatformBootOptionsByte(BOOT_OPTIONS_USB_OFFSET) != 0; }

// The root port the ME's redirected device appears on, or 0 (no such port).
static UINTN RedirectionPort() {
  switch (GetPchClass()) {
    case 1:
      return USB_REDIRECTION_PORT_CLASS1;
    case 2:
      return USB_REDIRECTION_PORT_CLASS2;
    default:
      return 0;
  }
}

BOOLEAN EFIAPI UsbRedirectionFilter(VOID *Context, const VOID *InterfaceDescriptor, VOID *Context2,
                                    UINTN PortNumber) {
  if (Context == nullptr || Context2 == nullptr) {
    return TRUE;
  }
  if (InterfaceDescriptor != nullptr &&
      static_cast<const UINT8 *>(InterfaceDescriptor)[USB_INTERFACE_CLASS_OFFSET] == USB_CLASS_MASS_STORAGE &&
      !IsUsbBootAllowed()) {
    return FALSE;
  }
  UINTN Port = RedirectionPort();
  if (Port != 0 && PortNumber == Port) {
    RefreshAsfBootOptions();
    if (!IsRemoteMediaRequested()) {
      return FALSE;
    }
    PcdSetBoolToken(PCD_TOKEN_USB_REDIRECTION_DEVICE, TRUE);
    return TRUE;
  }
  PcdSetBoolToken(PCD_TOKEN_USB_REDIRECTION_DEVICE, FALSE);
  return TRUE;
}

VOID RegisterUsbRedirectionFilter() {
  USB_FILTER_REGISTRATION_PROTOCOL *Registration = nullptr;
  if (EFI_ERROR(LocateProtocol(&Registration))) {
    return;
  }
  Registration->RegisterFilter(UsbRedirectionFilter);
}

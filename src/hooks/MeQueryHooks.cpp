/** @file
  The USB network adapter and setup-entry hooks, each asking the driver's
  own manageability protocol as any other caller would.
**/
#include "hooks/MeQueryHooks.h"

#include "core/ManageabilityProtocol.h"
#include "usbnet/UsbNetworkDriver.h"

BOOLEAN EFIAPI UsbNetworkDriverHook() {
  MANAGEABILITY_PROTOCOL *Manageability = nullptr;
  BOOLEAN Pending = FALSE;
  if (!EFI_ERROR(LocateProtocol(&Manageability))) {
    Manageability->Refresh(gImageHandle, gST);
    Pending = Manageability->IsBootOptionsPresent();
  }
  EFI_STATUS Status = LoadUsbNetworkDriver();
  return !Pending || !EFI_ERROR(Status);
}

BOOLEAN EFIAPI QuerySetupEntryHook() {
  MANAGEABILITY_PROTOCOL *Manageability = nullptr;
  if (EFI_ERROR(LocateProtocol(&Manageability))) {
    return FALSE;
  }
  Manageability->Refresh(gImageHandle, gST);
  return Manageability->QuerySetup();
}

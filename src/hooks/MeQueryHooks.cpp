/** @file
  The USB network adapter and setup-entry hooks, each asking the driver's
  own manageability protocol as any other caller would.
**/
#include "hooks/MeQueryHooks.h"

#include "core/ManageabilityProtocol.h"
#include "usbnet/UsbNetworkDriver.h"

BOOLEAN EFIAPI UsbNetworkDriverHook() {
  MANAGEABILITY_PROTOCOL *Manageability = LocateRefreshedManageability();
  BOOLEAN Pending = Manageability != nullptr && Manageability->IsBootOptionsPresent();
  EFI_STATUS Status = LoadUsbNetworkDriver();
  return !Pending || !EFI_ERROR(Status);
}

BOOLEAN EFIAPI QuerySetupEntryHook() {
  MANAGEABILITY_PROTOCOL *Manageability = LocateRefreshedManageability();
  return Manageability != nullptr && Manageability->QuerySetup();
}

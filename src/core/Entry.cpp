/** @file
  The driver's image entry point and its library start-up.
**/
#include "core/DriverGlobals.h"
#include "platform/Uefi.h"

// Library start-up: the global service pointers, the HOB list, the DXE
// services table and the HII protocols.
static VOID RunLibraryStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  InitializeFirmwareServices(ImageHandle, SystemTable);
  gHiiString = nullptr;
  gHiiDatabase = nullptr;
  LocateProtocol(&gHiiString);
  LocateProtocol(&gHiiDatabase);
}

extern "C" EFI_STATUS EFIAPI ManageabilityEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunLibraryStartup(ImageHandle, SystemTable);
  return EFI_SUCCESS;
}

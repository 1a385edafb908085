/** @file
  The global service pointers and their start-up, and the count of the
  firmware's refusals for lack of memory.
**/
#include "Globals.h"

#include "ConfigurationTable.h"

constinit EFI_HANDLE gImageHandle = nullptr;
constinit EFI_SYSTEM_TABLE *gST = nullptr;
constinit EFI_BOOT_SERVICES *gBS = nullptr;
constinit EFI_RUNTIME_SERVICES *gRT = nullptr;
constinit DXE_SERVICES *gDS = nullptr;
constinit VOID *gHobList = nullptr;
constinit UINTN gOutOfResourcesCount = 0;

VOID InitializeFirmwareServices(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;

  VOID *Table = nullptr;
  gHobList = EFI_ERROR(GetSystemConfigurationTable(&gEfiHobListGuid, &Table)) ? nullptr : Table;
  Table = nullptr;
  gDS = EFI_ERROR(GetSystemConfigurationTable(&gEfiDxeServicesTableGuid, &Table)) ? nullptr
                                                                                  : static_cast<DXE_SERVICES *>(Table);
}

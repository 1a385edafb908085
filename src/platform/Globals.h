/** @file
  The global service pointers, written once by the library start-up and read
  everywhere.
**/
#pragma once

#include "PiDxeServices.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;
extern DXE_SERVICES *gDS;
extern VOID *gHobList;
// How often the firmware refused the driver memory (pool allocations, and
// the buffers of the services that allocate for the caller). It only
// grows: a caller compares two readings (OutOfResourcesSince) to learn
// whether work that found nothing may have failed for lack of memory.
extern UINTN gOutOfResourcesCount;

// Library start-up steps 1 to 3 minus the HII lookups: keeps the image handle
// and the system table, takes the boot and runtime services from it and finds
// the HOB list and the DXE services table in the configuration table (either
// left null when absent).
VOID InitializeFirmwareServices(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

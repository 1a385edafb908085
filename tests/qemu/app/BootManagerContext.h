/** @file
  What the boot-manager application knows while it runs its checks: its own
  image, the volume it came from, and the driver it loaded.
**/
#pragma once

#include "platform/Uefi.h"

struct BOOT_MANAGER_CONTEXT {
  EFI_HANDLE ImageHandle = nullptr;   // the application's own image
  EFI_HANDLE VolumeHandle = nullptr;  // the FAT volume OVMF booted it from
  EFI_HANDLE DriverHandle = nullptr;  // ManageabilityDxe.efi once loaded
  EFI_STATUS EntryStatus = EFI_NOT_STARTED;  // what the driver's entry point returned
  BOOLEAN DriverStarted = FALSE;      // its entry point returned success
};

/** @file
  Starting a driver or application that the firmware volumes carry.
**/
#pragma once

#include "platform/Uefi.h"

// Loads the image of file FileGuid from this driver's own firmware volume,
// else from the first volume that holds its PE32 section, and starts it.
// Returns StartImage's status, or the status of the load that failed;
// EFI_INVALID_PARAMETER for a null FileGuid.
EFI_STATUS StartFirmwareImage(const EFI_GUID *FileGuid);

/** @file
  Reading the file that a full device path names.
**/
#pragma once

#include "platform/Uefi.h"

// Reads the file a full device path names, through a firmware volume, a
// Simple File System volume or a Load File device. Returns new pool, or null
// with *Size 0 (also for a null Path or Size). The firmware volume's
// authentication status is not passed on: LoadImage judges the image itself.
VOID *ReadFileFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size);

/** @file
  Turning a boot option's device path into the contents of its image file:
  short-form hard-drive and USB paths, firmware-volume files, file paths on
  volumes, Load File devices, and the removable-media default file.
**/
#pragma once

#include "platform/Uefi.h"

// *Path is the caller's own pool copy of an option's path. Returns the image
// in new pool with its size in *Size, and leaves in *Path the full path the
// image was read under. On failure returns null with *Size 0, and *Path has
// been freed and set to null.
VOID *ReadBootImage(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size);

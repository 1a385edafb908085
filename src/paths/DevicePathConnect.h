/** @file
  Making the handles along a device path exist: connecting controllers and,
  where a driver is still missing, running the DXE dispatcher.
**/
#pragma once

#include "platform/Uefi.h"

// Connects the controllers along Path, one level per pass, until a handle
// carries the whole path. *Handle (optional) receives the deepest handle
// reached. Returns SUCCESS when the whole path exists; INVALID_PARAMETER for
// a null path; NOT_FOUND when no progress can be made above TPL_APPLICATION;
// else the error of LocateDevicePath or of the dispatcher.
EFI_STATUS ConnectDevicePath(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Handle);

// Connects every controller recursively, then runs the dispatcher once.
VOID ConnectAllControllers();

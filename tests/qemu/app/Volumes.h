/** @file
  What the check groups ask of the machine's volumes: every controller
  connected, as a boot manager does before it looks for boot devices, and
  whether a volume holds a file.
**/
#pragma once

#include "platform/Uefi.h"

VOID ConnectEverything();

// TRUE when the Simple File System volume on Handle holds File.
BOOLEAN VolumeHolds(EFI_HANDLE Handle, const CHAR16 *File);

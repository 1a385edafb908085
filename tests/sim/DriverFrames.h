/** @file
  Calls made the way the driver makes them, from code built with the
  driver's freestanding flags.
**/
#pragma once

#include "platform/UefiSystemTable.h"

// Allocates a block, then asks for a reset of Type; never returns.
extern "C" EFI_STATUS EFIAPI ResetFromDriverCode(EFI_SYSTEM_TABLE *SystemTable, EFI_RESET_TYPE Type);
// Signals an event whose notification (driver code too) asks for a reset.
extern "C" EFI_STATUS EFIAPI ResetFromNotification(EFI_SYSTEM_TABLE *SystemTable);
// Allocates Count blocks and frees them all, stopping at the first failure
// (freeing what it has); returns the first error or EFI_SUCCESS.
extern "C" EFI_STATUS EFIAPI AllocateAndFree(EFI_SYSTEM_TABLE *SystemTable, UINTN Count);

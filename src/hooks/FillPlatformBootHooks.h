/** @file
  Filling the boot manager's platform hook record at start-up.
**/
#pragma once

#include "platform/Uefi.h"

// Fills the boot manager's record with this board's paths and the driver's
// hooks; does nothing when the boot manager has not published the record.
VOID FillPlatformBootHooks();

// A notification function that does nothing, for the boot manager's slot
// that wants one.
VOID EFIAPI NoOperationHook(EFI_EVENT Event, VOID *Context);

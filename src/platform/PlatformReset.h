/** @file
  The one way the driver resets the platform.
**/
#pragma once

#include "UefiSystemTable.h"

// Asks the firmware for a reset of Type and never returns. ResetSystem
// should not return either; firmware that does (a reset type it cannot
// carry out, a platform slow to reset) is asked again, so that nothing more
// of this boot runs after the request.
[[noreturn]] VOID ResetPlatform(EFI_RESET_TYPE Type);

/** @file
  Start-up of the boot execution subsystem's state.
**/
#pragma once

#include "platform/Uefi.h"

// Forgets everything the subsystem cached in an earlier boot of the driver
// (host tests boot many machines in one process). Called by the library
// start-up before anything else of the subsystem runs.
VOID ResetBootExecutionState();

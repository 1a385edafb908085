/** @file
  The start-up reset of every cached lookup of the boot steps.
**/
#pragma once

#include "platform/Uefi.h"

// Back to the state at load: no cached protocols (a host test boots many
// machines in one process).
VOID ResetBootFlowState();

/** @file
  What the legacy boot code keeps for the driver's life: the platform's
  QV_LegacyBootOrder list, read at its first successful read, and the
  start-up reset of it.
**/
#pragma once

#include "platform/Uefi.h"

struct LEGACY_BOOT_STATE {
  UINT8 *LegacyBootOrder;  // pool, kept for the driver's life; null until read
  UINTN LegacyBootOrderSize;
};

extern LEGACY_BOOT_STATE gLegacyBootState;

// Back to the state at load. The cached list is forgotten, not freed: at
// start-up the pool it came from belongs to an earlier boot (host tests
// boot many machines in one process).
VOID ResetLegacyBootState();

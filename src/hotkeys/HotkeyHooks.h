/** @file
  The hotkeys' place in the boot manager's hook record: ArmHotkeys, which
  the boot manager calls once it connects its consoles.
**/
#pragma once

#include "platform/Uefi.h"

// Stores ArmHotkeys in the record; nothing when the boot manager has not
// published it. Runs at start-up after the record's other hooks are filled.
VOID StoreHotkeyHooks();

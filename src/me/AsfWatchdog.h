/** @file
  The ASF watchdog of the management engine: started while the firmware or
  the operating system loader runs, so that the ME can act when the boot
  hangs, and stopped when the boot got far enough.
**/
#pragma once

#include "core/DriverState.h"
#include "me/MeInterfaces.h"

// TRUE when the manageability HOB and the config block both exist, the
// block allows the watchdog (flag bit 4) and the HOB has bits 1 and 2 set.
BOOLEAN IsWatchdogEnabled();

// Sends the start message for the OS timer (IsOsTimer) or the BIOS timer
// with the timeout the HOB gives for it; nothing when the watchdog is not
// enabled, the timeout is 0 or the ME is not in a state to take it.
VOID StartAsfWatchdog(BOOLEAN IsOsTimer);

// Sends the stop message, under the same conditions (timeout aside).
VOID StopAsfWatchdog();

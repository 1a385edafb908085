/** @file
  The recovery boot asked for by the pre-boot authentication application:
  find the target (GPT volume first, then the MBR recovery partition) and
  boot it, as a UEFI application from the GPT volume or through the legacy
  BIOS from the MBR disk.
**/
#pragma once

#include "platform/Uefi.h"

// Runs the GPT search and, when it finds nothing, the MBR search. TRUE
// when a target was recorded. A machine back from the locked-drive cold
// reset (F11ColdReset present) is booted at once.
BOOLEAN FindRecoveryTarget();

// Clears the CMOS quick-boot bit, makes the locked-drive cold reset when it
// is due, then boots the recorded target: the GPT volume's two loaders in
// turn, or the MBR disk's legacy option with the legacy record armed.
// Returns when every boot attempt has returned.
VOID RecoveryBoot();

// Boot the platform's copy of the boot manager from Volume, or the
// operating system's with the load options " /RecoveryBCD".
// EFI_NOT_STARTED: null Volume; EFI_INVALID_PARAMETER: no file path could
// be built on it (a handle the firmware does not know, say); otherwise
// EFI_LOAD_ERROR once the boot attempt has returned. BootRecoveryBcd
// returns the failure of building its record as is.
EFI_STATUS BootSystemRecoveryLoader(EFI_HANDLE Volume);
EFI_STATUS BootRecoveryBcd(EFI_HANDLE Volume);

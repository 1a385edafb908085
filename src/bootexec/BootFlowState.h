/** @file
  What booting an option keeps for the driver's life: the legacy boot
  operation stored at start-up, and the start-up reset of every cached
  lookup of the boot flow.
**/
#pragma once

#include "bootopt/BootEntry.h"

// Boots a legacy (BBS) option through the legacy BIOS; the outcome is also
// left in Entry->BootStatus.
typedef EFI_STATUS (*LEGACY_BOOT_OPERATION)(BOOT_ENTRY *Entry);

// Stored by the library start-up; null while no legacy boot exists, and a
// legacy option then fails with EFI_UNSUPPORTED.
extern LEGACY_BOOT_OPERATION gLegacyBootOperation;

// Back to the state at load: no legacy operation, no cached protocols (a
// host test boots many machines in one process).
VOID ResetBootFlowState();

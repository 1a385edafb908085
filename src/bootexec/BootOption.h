/** @file
  Booting one boot option: the platform's permission, BootCurrent,
  ready-to-boot, the image load and its start under the five-minute
  watchdog (or the legacy boot for a BBS option), each stage reported as a
  status code.
**/
#pragma once

#include "bootmodel/BootEntry.h"

// Boots Entry and returns when the booted image returned or the boot
// failed; the outcome is in Entry->BootStatus, with StartImage's exit data
// in BootExitData/BootExitDataSize (the caller frees it). The screen is
// cleared afterwards. A null entry is ignored.
VOID BootOption(BOOT_ENTRY *Entry);

// BootOption, then frees the exit data the boot left in the entry, for a
// caller that only wants the boot.
VOID BootOptionAndFreeExitData(BOOT_ENTRY *Entry);

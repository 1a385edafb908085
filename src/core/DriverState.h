/** @file
  The driver's own state that outlives one call: the HII services located at
  start-up and the operations that a higher layer stores for a lower one to
  call (the lower layer cannot include the higher one).
**/
#pragma once

#include "platform/Uefi.h"

struct BOOT_ENTRY;

// Boots a legacy (BBS) option through the legacy BIOS; sets and returns the
// entry's BootStatus. Stored by the entry; null when the driver has no
// legacy boot.
typedef EFI_STATUS (*LEGACY_BOOT_OPERATION)(BOOT_ENTRY *Entry);
// Brings the legacy options in step with the legacy BIOS's BBS table at the
// end of a boot option refresh. Stored by the entry; null without legacy
// support.
typedef EFI_STATUS (*LEGACY_OPTION_REFRESH)();
// Runs the pre-boot authentication application before a fixed-disk option
// boots (which may boot the recovery system first). Null until the driver
// carries pre-boot authentication.
typedef VOID (*PREBOOT_AUTH_LAUNCH)();

struct DRIVER_STATE {
  EFI_HII_STRING_PROTOCOL *HiiString;
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase;
  LEGACY_BOOT_OPERATION LegacyBoot;
  LEGACY_OPTION_REFRESH LegacyOptionRefresh;
  PREBOOT_AUTH_LAUNCH PreBootAuthLaunch;
};

extern DRIVER_STATE gDriverState;

// Every member back to its value at load: on real firmware the image is
// loaded once, but a host test boots many machines in one process.
VOID ResetDriverState();

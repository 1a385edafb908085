/** @file
  All of the driver's mutable state, in one place with one reset: the
  services it locates once and keeps, the management engine's cached data,
  the platform boot lists it caches, and the operations that a higher layer
  stores for a lower one to call (the lower layer cannot include the higher
  one).

  To add state: add a member to DRIVER_STATE (with its value at load set in
  ResetDriverState when that is not zero) and use it as gDriverState.Member.
  The driver has no other writable globals; the test run checks this.
**/
#pragma once

#include "platform/Uefi.h"

struct ASF_BOOT_OPTIONS;
struct BOOT_ENTRY;
struct BOOT_SETTING_PROTOCOL;
struct EFI_PCD_PROTOCOL;
struct EFI_STATUS_CODE_PROTOCOL;
struct ME_BOOT_REQUEST_PROTOCOL;
struct PCD_PROTOCOL;
struct PLATFORM_BOOT_HOOKS;
struct USER_INTERACTION_PROTOCOL;

// Boots a legacy (BBS) option through the legacy BIOS; sets and returns the
// entry's BootStatus. Stored by the entry; null when the driver has no
// legacy boot, and a legacy option then fails with EFI_UNSUPPORTED.
typedef EFI_STATUS (*LEGACY_BOOT_OPERATION)(BOOT_ENTRY *Entry);
// Brings the legacy options in step with the legacy BIOS's BBS table at the
// end of a boot option refresh. Stored by the entry; null without legacy
// support.
typedef EFI_STATUS (*LEGACY_OPTION_REFRESH)();
// Runs the pre-boot authentication application before a fixed-disk option
// boots (which may boot the recovery system first). Null until the driver
// carries pre-boot authentication.
typedef VOID (*PREBOOT_AUTH_LAUNCH)();

// The PCH class before a class-1 or class-2 LPC bridge has been seen.
constexpr UINT8 PCH_CLASS_UNKNOWN = 3;
// The ME firmware kind assumed without the firmware-information HOB; it
// keeps the ME out of the boot.
constexpr UINT8 ME_FIRMWARE_KIND_DEFAULT = 3;
// Bytes of the "MeBiosExtensionSetup" variable.
constexpr UINTN ME_BIOS_EXTENSION_SETUP_SIZE = 26;

// What the driver caches about the management engine for the rest of the
// boot: pointers into other drivers' records, found once and then kept, and
// the small values derived from the platform data.
struct MANAGEABILITY_STATE {
  // Found by RefreshAsfBootOptions; a failed lookup leaves them null and is
  // tried again at the next refresh.
  ME_BOOT_REQUEST_PROTOCOL *MeBootRequest;
  ASF_BOOT_OPTIONS *AsfBootOptions;  // owned by the ASF service
  // The driver's block of the platform configuration table (another
  // driver's memory) and the data of the manageability HOB.
  UINT8 *ConfigBlock;
  const UINT8 *ManageabilityHob;
  // PCH_CLASS_UNKNOWN until a class-1 or class-2 LPC bridge has been seen.
  UINT8 PchClass;
  UINT8 MeFirmwareKind;
  BOOLEAN MeBiosExtensionSetupLoaded;
  UINT8 MeBiosExtensionSetup[ME_BIOS_EXTENSION_SETUP_SIZE];
};

// One platform list variable as read: its pool copy and size.
struct STORED_LIST {
  UINT8 *Data;
  UINTN Size;
};

// QV_LegacyBootOrder, QV_UefiBootOrder and QV_BootOptions, cached for the
// driver's life; only a reload empties them. A reset forgets them without
// freeing: at driver start-up the pool they came from belongs to an earlier
// boot.
struct PLATFORM_BOOT_LISTS {
  STORED_LIST Legacy;
  STORED_LIST Uefi;
  STORED_LIST Options;
  BOOLEAN Loaded;
};

// The legacy option ROM files of the firmware volumes (hooks/LegacyRomHooks).
constexpr UINTN FV_LEGACY_ROM_FILE_COUNT = 2;

struct DRIVER_STATE {
  // Services located at first use and kept; a failed lookup is tried again
  // at the next use.
  EFI_HII_STRING_PROTOCOL *HiiString;
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase;
  PCD_PROTOCOL *Pcd;
  EFI_PCD_PROTOCOL *PiPcd;
  EFI_STATUS_CODE_PROTOCOL *StatusCode;
  BOOT_SETTING_PROTOCOL *BootSetting;
  USER_INTERACTION_PROTOCOL *UserInteraction;
  // The boot manager's hook record, as the refresh found it.
  PLATFORM_BOOT_HOOKS *RefreshHookRecord;

  MANAGEABILITY_STATE Me;
  PLATFORM_BOOT_LISTS PlatformBootLists;

  // Operations stored by the entry.
  LEGACY_BOOT_OPERATION LegacyBoot;
  LEGACY_OPTION_REFRESH LegacyOptionRefresh;
  PREBOOT_AUTH_LAUNCH PreBootAuthLaunch;
  // QV_LegacyBootOrder as the legacy boot first read it, kept for the
  // driver's life (null until a read succeeds). Forgotten, not freed, by
  // the reset: at start-up its pool belongs to an earlier boot.
  UINT8 *LegacyBootOrder;
  UINTN LegacyBootOrderSize;
  // The ME hotkeys: at most one of the two keys is taken per boot (each
  // flag only goes from FALSE to TRUE), and the registration key of the
  // keyboard arrival notification.
  BOOLEAN CiraKeyTaken;
  BOOLEAN MeSetupKeyTaken;
  VOID *KeyboardRegistration;
  // The pre-boot authentication string list, registered at its first use,
  // and whether a launch is under way (the recovery boot it may bring boots
  // a disk option, which must not launch the application again).
  EFI_HII_HANDLE PreBootAuthStrings;
  BOOLEAN PreBootAuthActive;
  // Which legacy ROM files of the firmware volumes are still offered: the
  // first at load, the second not; once withdrawn, for the rest of the boot.
  BOOLEAN FvLegacyRomOffered[FV_LEGACY_ROM_FILE_COUNT];
};

extern DRIVER_STATE gDriverState;

// Every member back to its value at load: zero but for the few that
// ResetDriverState names. The entry runs it first; on real firmware the
// image is loaded once, but a host test boots many machines in one process,
// so every test and fuzz input starts from it too.
VOID ResetDriverState();

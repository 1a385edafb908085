/** @file
  Whether the platform's own boot lists (QV_LegacyBootOrder,
  QV_UefiBootOrder, QV_BootOptions) let an option boot.
**/
#pragma once

#include "bootmodel/BootEntry.h"
#include "platform/Uefi.h"

// "QV_BootOptions" (platform vendor GUID): byte 0 equal to 1 enables
// network boot, byte 4 non-zero lets removable media boot, byte 5 non-zero
// lets USB devices boot.
inline constexpr const CHAR16 *PLATFORM_BOOT_OPTIONS_NAME = u"QV_BootOptions";
constexpr UINTN BOOT_OPTIONS_NETWORK_OFFSET = 0;
constexpr UINTN BOOT_OPTIONS_REMOVABLE_OFFSET = 4;
constexpr UINTN BOOT_OPTIONS_USB_OFFSET = 5;

// Byte Offset of the platform's setup variable Name (platform vendor GUID)
// as stored now (read afresh, whatever its length); 0, the value setup
// starts from, when the variable is absent, cannot be read or is shorter.
UINT8 ReadPlatformSettingsByte(const CHAR16 *Name, UINTN Offset);

// ReadPlatformSettingsByte of QV_BootOptions.
UINT8 ReadPlatformBootOptionsByte(UINTN Offset);
// Caches QV_LegacyBootOrder, QV_UefiBootOrder and QV_BootOptions (in
// gDriverState.PlatformBootLists); Reload
// drops the cache first. TRUE when all three are cached. A failed load is
// tried again at the next call.
BOOLEAN LoadPlatformBootLists(BOOLEAN Reload);
// TRUE when the lists load and byte Offset of QV_BootOptions is non-zero.
BOOLEAN IsPlatformBootOptionSet(UINTN Offset);
// TRUE when the entry's number is listed in its platform list (legacy or
// UEFI) and its first listing is disabled.
BOOLEAN IsOptionDisabledInPlatformList(const BOOT_ENTRY *Entry);
// TRUE when the platform lists permit booting the entry.
BOOLEAN IsOptionBootable(const BOOT_ENTRY *Entry);

/** @file
  The driver's hotkey string package list, carried in the image: fourteen
  languages, string 1 the language's own name in each; strings 2 and 3, the
  labels of the CIRA and ME setup menu items, in English only.
**/
#pragma once

#include "platform/Uefi.h"

constexpr EFI_STRING_ID HOTKEY_STRING_LANGUAGE_NAME = 1;
constexpr EFI_STRING_ID HOTKEY_STRING_CIRA_LABEL = 2;
constexpr EFI_STRING_ID HOTKEY_STRING_ME_SETUP_LABEL = 3;

// The carried list (see StringPackageList.h).
extern const UINT8 *const gHotkeyStringPackageList;

// Registers the list under the driver's GUID with no device handle; the
// HII handle, or null when it could not be registered.
EFI_HII_HANDLE RegisterHotkeyStrings();

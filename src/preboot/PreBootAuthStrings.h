/** @file
  The pre-boot authentication string package list: fourteen languages,
  the same six string IDs in each, registered once in the HII database.
**/
#pragma once

#include "platform/Uefi.h"

constexpr EFI_STRING_ID STR_LANGUAGE_NAME = 1;
constexpr EFI_STRING_ID STR_PBA_ERROR_REPORTED = 2;
constexpr EFI_STRING_ID STR_PBA_CONTACT_SUPPORT = 3;
constexpr EFI_STRING_ID STR_PBA_NOT_FOUND = 4;
constexpr EFI_STRING_ID STR_PBA_PRESS_ENTER = 5;
constexpr EFI_STRING_ID STR_PBA_BLANK = 6;

// The carried list (see StringPackageList.h).
extern const UINT8 *const gPreBootAuthStringPackageList;

// The list's HII handle: registered at the first call and kept for the
// driver's life (a second registration under the driver's GUID would be
// refused). It goes in with the driver's image handle, so that the
// database tells it from the hotkey list, which has none. Null while the
// database refuses or is missing; the next call tries again.
EFI_HII_HANDLE PreBootAuthStrings();

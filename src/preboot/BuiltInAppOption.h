/** @file
  The boot of the platform's built-in firmware application that the
  pre-boot authentication application may ask for.
**/
#pragma once

#include "platform/Uefi.h"

// 9D8243E8-8381-453D-ACEB-C350EE7757CA: the application's file in the
// firmware volume.
inline constexpr EFI_GUID gBuiltInAppFileGuid = {
    0x9D8243E8, 0x8381, 0x453D, {0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCA}};
// The optional data that marks its boot option.
constexpr UINT16 BUILT_IN_APP_OPTION_DATA = 0x00F9;

// Boots a copy of the first boot option (BootNext, then BootOrder) that
// starts the application from a firmware volume with the marking data;
// nothing when none does.
VOID BootBuiltInAppOption();

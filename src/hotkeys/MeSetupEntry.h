/** @file
  CIRA and ME setup requests: the actions of the two menu items and the
  confirmation of an ME setup entry once the ME's setup is ready.
**/
#pragma once

#include "platform/Uefi.h"

// 2C9BCC51-3E9D-4EFE-9BC3-E5823DE6F6C0: installed by the ME's drivers once
// their setup can be entered; only its presence matters.
inline constexpr EFI_GUID gMeSetupReadyProtocolGuid = {
    0x2C9BCC51, 0x3E9D, 0x4EFE, {0x9B, 0xC3, 0xE5, 0x82, 0x3D, 0xE6, 0xF6, 0xC0}};

// Menu item actions (their result is not used): CIRA requested; ME setup
// requested, confirmed once the ME's setup is ready.
EFI_STATUS EFIAPI RequestCira();
EFI_STATUS EFIAPI RequestMeSetup();

// Confirms the ME setup entry now when the ME's setup is ready, else when
// it becomes ready. The status of the lookup, or of the registration.
EFI_STATUS ArmMeSetupEntry();

// Installs the CIRA and ME setup menu items, each on a new handle.
VOID InstallMeMenuItems();

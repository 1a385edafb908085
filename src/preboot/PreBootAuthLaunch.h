/** @file
  The pre-boot authentication launch before a fixed-disk boot: when the
  platform armed it (FilterBootOrder) and a volume holds the vendor's
  application, the vendor's launcher runs it and the driver acts on its
  result: the recovery boot, the built-in application, or an error dialog.
**/
#pragma once

#include "platform/Uefi.h"

// AD3DD830-54C9-4335-BE28-CDCA33618713: FilterBootOrderSupport and
// FilterBootOrder.
inline constexpr EFI_GUID gBootOrderFilterGuid = {
    0xAD3DD830, 0x54C9, 0x4335, {0xBE, 0x28, 0xCD, 0xCA, 0x33, 0x61, 0x87, 0x13}};

// The application, relative to a volume's root.
constexpr const CHAR16 *PREBOOT_APP_PATH = u"EFI\\Winmagic\\wmsinit64.efi";

// Announces the boot-order filter, then launches the application when
// armed and acts on its result. Returns when the boot of the option asked
// for may go on.
VOID PreBootAuthLaunch();

// TRUE when some file-system volume holds the application.
BOOLEAN FindPreBootAuthApp();

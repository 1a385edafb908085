/** @file
  The ME hotkeys: F4 starts Intel CIRA, F6 enters the MEBx setup menu, at
  most one of them per boot. The manageability protocol's slots 12 to 14
  (prompt, key press, the key table), the boot manager's hook that makes
  every keyboard report the keys, and the actions of the two menu items.
  A taken key writes request flags into the driver's block of the platform
  configuration table, which another driver acts on later.
**/
#pragma once

#include "platform/Uefi.h"

// Slot 12: the one prompt, for Index 0 (which then becomes 1). The
// prompt is a constant the caller must not free; it names F4 too when
// CIRA is offered. EFI_INVALID_PARAMETER for a null argument, EFI_NOT_FOUND
// when the hotkeys are not offered or Index is past the prompt (the prompt
// is null then).
EFI_STATUS EFIAPI GetHotkeyPrompt(UINTN *Index, CHAR16 **Prompt);

// Slot 13: EFI_SUCCESS when the key (F4 or F6, by scan code) was taken;
// EFI_NOT_FOUND when a hotkey was already taken this boot, the hotkeys are
// not offered, or it is another key (or none).
EFI_STATUS EFIAPI HandleHotkey(EFI_KEY_DATA *KeyData);

// Slot 14: the two keys in new zeroed pool (the caller frees it) while the
// ME can take part in the boot; EFI_NOT_FOUND (Count 0, Keys null)
// otherwise, EFI_OUT_OF_RESOURCES without memory, EFI_INVALID_PARAMETER for
// a null argument.
EFI_STATUS EFIAPI GetHotkeys(UINTN *Count, EFI_KEY_DATA **Keys);

// The boot manager's hook: registers the hotkeys with every keyboard that
// appears from now on; returns the notification event (null when it could
// not be made).
EFI_EVENT EFIAPI ArmHotkeys();

// The key-notify function registered with each keyboard: hands the key to
// slot 13 of the protocol as installed.
EFI_STATUS EFIAPI HotkeyNotify(EFI_KEY_DATA *KeyData);

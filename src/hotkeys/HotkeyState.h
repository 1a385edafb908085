/** @file
  What the hotkeys remember during a boot: which of the two one-shot keys
  was taken (at most one is accepted per boot) and the registration key of
  the keyboard arrival notification.
**/
#pragma once

#include "platform/Uefi.h"

struct HOTKEY_STATE {
  BOOLEAN CiraKeyTaken;
  BOOLEAN MeSetupKeyTaken;
  VOID *KeyboardRegistration;
};

extern HOTKEY_STATE gHotkeyState;

// Back to the state at load.
VOID ResetHotkeyState();

/** @file
  The hotkeys' state and its reset.
**/
#include "hotkeys/HotkeyState.h"

constinit HOTKEY_STATE gHotkeyState = {};

VOID ResetHotkeyState() { gHotkeyState = {}; }

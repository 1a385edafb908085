/** @file
  The boot manager's hooks for its consoles: the console inputs of this
  board, and the text mode of the serial-over-LAN console.
**/
#pragma once

#include "platform/Uefi.h"

// B441DF87-8D94-4811-85F7-0F9A7BF89D2A: signalled before the text mode is
// chosen, for the platform's drivers that set up the text console.
inline constexpr EFI_GUID gTextConsoleSetupGroupGuid = {
    0xB441DF87, 0x8D94, 0x4811, {0x85, 0xF7, 0x0F, 0x9A, 0x7B, 0xF8, 0x9D, 0x2A}};

// On the quick boot path takes the second PS/2 keyboard out of ConIn;
// otherwise puts it and the I2C touch panel in. Then arms the console-ready
// notification (one more at each call).
VOID EFIAPI SetupConsoleInputHook();

// Signals the text-console group; then, when the remote console asks for
// serial-over-LAN, sets the console to 80x24, or else to the last other
// 80-column mode; without an 80-column mode the mode stays.
VOID EFIAPI SetupTextConsoleHook();

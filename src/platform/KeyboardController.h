/** @file
  The PS/2 keyboard controller, reached directly at its ports: used to make
  a key press appear as if the keyboard had sent it, so that a boot program
  waiting for a key goes on by itself.
**/
#pragma once

#include "platform/Uefi.h"

constexpr UINT16 KBC_DATA_PORT = 0x60;
constexpr UINT16 KBC_STATUS_PORT = 0x64;  // reads status, takes commands
constexpr UINT8 KBC_STATUS_OUTPUT_FULL = 0x01;
constexpr UINT8 KBC_STATUS_INPUT_FULL = 0x02;
// The next data byte is placed in the output buffer as if typed.
constexpr UINT8 KBC_COMMAND_WRITE_KEYBOARD_OUTPUT = 0xD2;
// Scan code set 1 make code of the Space key.
constexpr UINT8 KBC_SCAN_CODE_SPACE = 0x39;
// A busy bit is polled this often, 15 microseconds apart (about two
// seconds) before the controller is given up.
constexpr UINTN KBC_WAIT_POLLS = 0x20000;
constexpr UINTN KBC_WAIT_STALL_US = 15;

// Writes Command to port 0x64 once the output buffer is empty.
// EFI_TIMEOUT (nothing written) when it never empties.
EFI_STATUS KbcWriteCommand(UINT8 Command);
// Writes Data to port 0x60 once the input buffer is empty.
// EFI_TIMEOUT (nothing written) when it never empties.
EFI_STATUS KbcWriteData(UINT8 Data);
// A Space key press: command 0xD2, then the make code 0x39. The data is
// written even when the command timed out.
VOID PressSpaceKey();

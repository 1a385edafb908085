/** @file
  The UEFI console variables as the boot manager connects its consoles from
  them: the multi-instance device-path lists ConIn, ConOut and ErrOut (kept
  across resets) and ConInDev, ConOutDev and ErrOutDev (this boot only),
  and the edit that adds or removes one device in a list.
**/
#pragma once

#include "platform/Uefi.h"

// Callers name a console variable by its index.
constexpr UINTN CONSOLE_CON_IN = 0;
constexpr UINTN CONSOLE_CON_OUT = 1;
constexpr UINTN CONSOLE_ERR_OUT = 2;
constexpr UINTN CONSOLE_CON_IN_DEV = 3;
constexpr UINTN CONSOLE_CON_OUT_DEV = 4;
constexpr UINTN CONSOLE_ERR_OUT_DEV = 5;
constexpr UINTN CONSOLE_VARIABLE_COUNT = 6;

// The variable's name under the EFI global variable GUID; null for an index
// outside 0-5.
const CHAR16 *ConsoleVariableName(UINTN Index);

// Reads a device-path list variable whole into new pool. A list that is
// absent, unreadable or not one well-formed multi-instance path filling the
// variable exactly (no end node, a node running past the data, bytes left
// after the end) counts as absent: *List is null and *Size 0. Returns
// EFI_SUCCESS with the list, or the reason it counts as absent.
EFI_STATUS ReadDevicePathListVariable(const CHAR16 *Name, const EFI_GUID *Guid, EFI_DEVICE_PATH_PROTOCOL **List,
                                      UINTN *Size);

// Edits the console variable Index: drops every instance equal to Remove
// over the shorter of the two lengths, then, unless Add already is an
// instance byte for byte, drops the instances equal to Add over the shorter
// length and appends Add last. The list is written back even when nothing
// changed (an empty list deletes the variable) with NON_VOLATILE for the
// first three variables. Returns SetVariable's status; INVALID_PARAMETER for
// an index outside 0-5; UNSUPPORTED when Add and Remove are the same pointer
// (both null included). Nothing is written, and the reason returned, when
// the list cannot be read (other than absent or malformed), when the new
// list cannot be built (OUT_OF_RESOURCES) and for a malformed Add or Remove
// (INVALID_PARAMETER).
EFI_STATUS UpdateConsoleVariable(UINTN Index, const EFI_DEVICE_PATH_PROTOCOL *Add,
                                 const EFI_DEVICE_PATH_PROTOCOL *Remove);

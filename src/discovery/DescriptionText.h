/** @file
  Small text helpers shared by the description handlers.
**/
#pragma once

#include "platform/Uefi.h"

// A pool copy of a constant text (null when out of memory).
CHAR16 *CopyText(const CHAR16 *Text);

// Compacts the spaces of a handler's new Text and gives it back, or frees
// it and gives null when nothing but spaces was left: a device that names
// itself with blanks is left to the next handler.
CHAR16 *CompactedOrNull(CHAR16 *Text);

// Removes the spaces at the end of the first Length characters of String
// (a buffer of at least Length + 1), ends it there with a null and returns
// the length left.
UINTN TrimTrailingSpaces(CHAR16 *String, UINTN Length);

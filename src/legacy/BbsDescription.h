/** @file
  The text of a BBS table entry: the name of its device type, or the
  manufacturer and description strings that the legacy BIOS keeps in memory
  below 1 MiB (real-mode segment:offset addresses, 0 for none), as
  "manufacturer", "manufacturer: description" or ": description".
**/
#pragma once

#include "platform/Uefi.h"
#include "platform/protocols/LegacyBios.h"

// The most bytes of a legacy string that are read.
constexpr UINTN LEGACY_STRING_MAX = 60;
// The buffer of a legacy option's description: 60 characters and a null.
constexpr UINTN BBS_DESCRIPTION_BUFFER_SIZE = 122;

// Writes the entry's text into Buffer (BufferSize bytes), cut to fit and
// always null-terminated (nothing is written into a buffer too small for
// the null alone).
//
// A legacy string is read as single bytes up to its first 0, at most 60 of
// them and never at or above 1 MiB. Bytes 0x80-0xFF become the characters
// U+0080-U+00FF, so that narrowing the description again for a BBS node
// gives back the very bytes the legacy BIOS had.
VOID BuildBbsDescription(const BBS_TABLE *Entry, UINTN BufferSize, CHAR16 *Buffer);

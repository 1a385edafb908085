/** @file
  Text composed piece by piece into a fixed buffer of CHAR16: cut to fit
  and always null-terminated, the way the firmware's print cuts its output.
  For names and descriptions that need no format string.
**/
#pragma once

#include "UefiBaseTypes.h"

struct TEXT_BUFFER {
  CHAR16 *Text;
  UINTN Room;  // characters that still fit before the null
};

// An empty text in Buffer of BufferSize bytes (at least one CHAR16).
TEXT_BUFFER StartText(CHAR16 *Buffer, UINTN BufferSize);

// Appends at most MaxLength characters of Text, stopping at its null; a
// null Text appends "<null string>".
VOID AppendText(TEXT_BUFFER &Out, const CHAR16 *Text, UINTN MaxLength = ~static_cast<UINTN>(0));

// The same for single-byte text (ASCII or Latin-1): each byte becomes the
// character of the same value. Text must not be null.
VOID AppendAsciiText(TEXT_BUFFER &Out, const CHAR8 *Text, UINTN MaxLength = ~static_cast<UINTN>(0));

// Appends Value in upper-case hexadecimal, zero-padded to MinDigits.
VOID AppendHex(TEXT_BUFFER &Out, UINT32 Value, UINTN MinDigits);

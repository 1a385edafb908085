/** @file
  Formatted print into a buffer with the usual firmware conventions:
  %s wide string, %a narrow string, %c wide character, %g GUID (pointer),
  %r EFI_STATUS name, %x hexadecimal in upper case, %d signed, %u unsigned,
  %p pointer, %% a percent sign; optional '0' (zero padding) and '-' (left
  justify) flags, a width, a precision ('.' then digits; for strings the
  most characters read, so "%.*s" prints an unterminated name), '*' for a
  width or precision taken from a UINTN argument, and 'l' for 64-bit
  numbers. Numeric arguments are passed as UINTN (UINT64 with 'l'); without
  'l' only their low 32 bits are printed, as the firmware's own print does,
  so an int argument prints alike in the LP64 host and LLP64 target builds
  ("Boot%04x" of 10 prints "Boot000A"). A null %s or %a prints
  "<null string>".

  BufferSize is in bytes. The output is always null-terminated and cut to
  fit; the functions return the number of characters written, without the
  null.
**/
#pragma once

#include <stdarg.h>

#include "UefiBaseTypes.h"

UINTN UnicodeSPrint(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...);
UINTN UnicodeVSPrint(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, va_list Arguments);
UINTN AsciiSPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);
UINTN AsciiVSPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, va_list Arguments);

// The name of a status as %r prints it ("Success", "Not Found", ...); null
// for a status without a name, which %r prints in hexadecimal.
const CHAR8 *StatusName(EFI_STATUS Status);

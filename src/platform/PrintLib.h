/** @file
  Formatted print into a buffer with the usual firmware conventions:
  %s wide string, %a narrow string, %c wide character, %g GUID (pointer),
  %r EFI_STATUS name, %x hexadecimal in upper case, %d signed, %u unsigned,
  %p pointer, %% a percent sign; an optional '0' flag, a width, and 'l'
  for 64-bit arguments. Numeric arguments are UINTN-sized unless 'l' is
  given ("Boot%04x" of 10 prints "Boot000A").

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

// The name of a status as %r prints it ("Success", "Not Found", ...).
const CHAR8 *StatusName(EFI_STATUS Status);

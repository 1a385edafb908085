/** @file
  Wide (CHAR16) and narrow (CHAR8) null-terminated strings.
**/
#pragma once

#include "UefiBaseTypes.h"

UINTN StrLen(const CHAR16 *String);
// Size in bytes including the null.
UINTN StrSize(const CHAR16 *String);
// Length bounded by MaxLength characters: never reads past them.
UINTN StrnLenS(const CHAR16 *String, UINTN MaxLength);
INTN StrCmp(const CHAR16 *First, const CHAR16 *Second);
INTN StrnCmp(const CHAR16 *First, const CHAR16 *Second, UINTN Length);
// Copy and concatenate into a buffer of DestMax characters; return
// EFI_BUFFER_TOO_SMALL (leaving an empty string) when the result would not
// fit with its null, EFI_INVALID_PARAMETER for null pointers or DestMax 0.
EFI_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
EFI_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
const CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString);

UINTN AsciiStrLen(const CHAR8 *String);
UINTN AsciiStrSize(const CHAR8 *String);
INTN AsciiStrCmp(const CHAR8 *First, const CHAR8 *Second);
INTN AsciiStrnCmp(const CHAR8 *First, const CHAR8 *Second, UINTN Length);

/** @file
  Text helpers of the inspection command: UTF-16 names and descriptions as
  UTF-8, GUIDs in their registry form, numbers and byte dumps, all of them
  bounded by the bytes given.
**/
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Uefi.h"

namespace bootvars {

// UTF-8 of UTF-16LE code units; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view Text);
// UTF-16 of UTF-8 text; FALSE for a malformed sequence.
bool Utf8ToUtf16(std::string_view Text, std::u16string *Out);
// The UTF-16LE string that starts at Bytes, up to its NUL or MaxBytes.
std::u16string ReadUtf16(const UINT8 *Bytes, size_t MaxBytes);
// FALSE when the UTF-16 text holds an unpaired surrogate.
bool IsWellFormedUtf16(std::u16string_view Text);

// 8BE4DF61-93CA-11D2-AA0D-00E098032B8C (upper case) or lower case.
std::string GuidToString(const EFI_GUID &Guid, bool LowerCase = false);
// Parses the 36-character registry form, either case.
std::optional<EFI_GUID> ParseGuid(std::string_view Text);
// A GUID stored as 16 bytes at Bytes (unaligned).
EFI_GUID ReadGuid(const UINT8 *Bytes);

// "0x1F" style, upper-case digits, at least Digits of them.
std::string Hex(uint64_t Value, int Digits = 1);
// "4E AC 08" style with a space between bytes; "" for none.
std::string HexBytes(const UINT8 *Bytes, size_t Size);
// "4EAC08" style, no separators.
std::string HexRun(const UINT8 *Bytes, size_t Size);

}  // namespace bootvars

/** @file
  Text helpers of the inspection command (see ByteText.h).
**/
#include "ByteText.h"

#include <cstdio>

namespace bootvars {

namespace {

// Appends one code point in 1 to 4 bytes. It does not test for surrogates or for values above
// 0x10FFFF; Utf16ToUtf8 passes neither.
void AppendUtf8(std::string &Out, uint32_t CodePoint) {
  if (CodePoint < 0x80) {
    Out += static_cast<char>(CodePoint);
  } else if (CodePoint < 0x800) {
    // The shift binds tighter than the OR. U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
    Out += static_cast<char>(0xC0 | CodePoint >> 6);
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else if (CodePoint < 0x10000) {
    Out += static_cast<char>(0xE0 | CodePoint >> 12);
    Out += static_cast<char>(0x80 | (CodePoint >> 6 & 0x3F));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | CodePoint >> 18);
    Out += static_cast<char>(0x80 | (CodePoint >> 12 & 0x3F));
    Out += static_cast<char>(0x80 | (CodePoint >> 6 & 0x3F));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  }
}

// In a valid pair the high surrogate comes first and the low one follows.
bool IsHighSurrogate(char16_t Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; }

// Returns -1 for a character that is no hexadecimal digit, so callers test for a negative value.
int HexDigit(char Character) {
  if (Character >= '0' && Character <= '9') return Character - '0';
  if (Character >= 'a' && Character <= 'f') return Character - 'a' + 10;
  if (Character >= 'A' && Character <= 'F') return Character - 'A' + 10;
  return -1;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string Out;
  for (size_t Index = 0; Index < Text.size(); Index++) {
    char16_t Unit = Text[Index];
    // The bound is tested before the next unit is read, so a high surrogate at the very end counts
    // as unpaired.
    if (IsHighSurrogate(Unit) && Index + 1 < Text.size() && IsLowSurrogate(Text[Index + 1])) {
      // Each half carries 10 bits above 0x10000. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      AppendUtf8(Out, 0x10000 + ((Unit - 0xD800u) << 10) + (Text[Index + 1] - 0xDC00u));
      Index++;
    } else if (IsHighSurrogate(Unit) || IsLowSurrogate(Unit)) {
      // Only this unit is replaced; the one after it is looked at afresh, so good text behind a
      // stray surrogate is kept.
      AppendUtf8(Out, 0xFFFD);
    } else {
      AppendUtf8(Out, Unit);
    }
  }
  return Out;
}

// Out is cleared first and filled as decoding goes on, so after a FALSE return it may hold the
// part before the malformed sequence.
bool Utf8ToUtf16(std::string_view Text, std::u16string *Out) {
  Out->clear();
  for (size_t Index = 0; Index < Text.size();) {
    auto Lead = static_cast<unsigned char>(Text[Index]);
    // The lead byte tells how many bytes follow. A continuation byte in lead position, or a lead
    // of 0xF8 and above, gives -1.
    int Extra = Lead < 0x80 ? 0 : (Lead & 0xE0) == 0xC0 ? 1 : (Lead & 0xF0) == 0xE0 ? 2 : (Lead & 0xF8) == 0xF0 ? 3 : -1;
    // The whole sequence must be there, which the loop below relies on when it reads Index + Next.
    if (Extra < 0 || Text.size() - Index <= static_cast<size_t>(Extra)) {
      return false;
    }
    // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 following bytes. E2
    // 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
    uint32_t CodePoint = Extra == 0 ? Lead : Lead & (0x3F >> Extra);
    for (int Next = 1; Next <= Extra; Next++) {
      auto Continuation = static_cast<unsigned char>(Text[Index + Next]);
      if ((Continuation & 0xC0) != 0x80) {
        return false;
      }
      CodePoint = CodePoint << 6 | (Continuation & 0x3F);
    }
    // Surrogate values are not characters of their own, and values above 0x10FFFF cannot be
    // written as a surrogate pair.
    if (CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)) {
      return false;
    }
    // The reverse of the pairing in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, which splits into
    // D83D and DE00.
    if (CodePoint >= 0x10000) {
      *Out += static_cast<char16_t>(0xD800 + ((CodePoint - 0x10000) >> 10));
      *Out += static_cast<char16_t>(0xDC00 + ((CodePoint - 0x10000) & 0x3FF));
    } else {
      *Out += static_cast<char16_t>(CodePoint);
    }
    Index += Extra + 1;
  }
  return true;
}

// Uses the same pairing rule as Utf16ToUtf8, so a text that passes here is converted there without
// a U+FFFD being put in for a stray unit. Empty text passes.
bool IsWellFormedUtf16(std::u16string_view Text) {
  for (size_t Index = 0; Index < Text.size(); Index++) {
    if (IsHighSurrogate(Text[Index]) && Index + 1 < Text.size() && IsLowSurrogate(Text[Index + 1])) {
      Index++;
    } else if (IsHighSurrogate(Text[Index]) || IsLowSurrogate(Text[Index])) {
      return false;
    }
  }
  return true;
}

// No NUL is required: reading stops at the last whole unit within MaxBytes, and an odd last byte
// is ignored.
std::u16string ReadUtf16(const UINT8 *Bytes, size_t MaxBytes) {
  std::u16string Out;
  for (size_t Offset = 0; Offset + 2 <= MaxBytes; Offset += 2) {
    char16_t Unit = ReadUnaligned16(Bytes + Offset);
    if (Unit == 0) {
      break;
    }
    Out += Unit;
  }
  return Out;
}

std::string GuidToString(const EFI_GUID &Guid, bool LowerCase) {
  // 32 digits, 4 dashes and the terminating NUL.
  char Text[37];
  const char *Format = LowerCase ? "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x"
                                 : "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X";
  std::snprintf(Text, sizeof(Text), Format, Guid.Data1, Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1],
                Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

std::optional<EFI_GUID> ParseGuid(std::string_view Text) {
  // Positions of the dashes in the 36-character form.
  if (Text.size() != 36 || Text[8] != '-' || Text[13] != '-' || Text[18] != '-' || Text[23] != '-') {
    return std::nullopt;
  }
  UINT8 Bytes[16];
  size_t Byte = 0;
  for (size_t Index = 0; Index < Text.size() && Byte < 16;) {
    if (Text[Index] == '-') {
      Index++;
      continue;
    }
    // A pair that is cut off or contains another character makes the whole text invalid.
    int High = HexDigit(Text[Index]);
    int Low = Index + 1 < Text.size() ? HexDigit(Text[Index + 1]) : -1;
    if (High < 0 || Low < 0) {
      return std::nullopt;
    }
    Bytes[Byte++] = static_cast<UINT8>(High << 4 | Low);
    Index += 2;
  }
  // The text gives Data1..Data3 most significant byte first.
  EFI_GUID Guid{};
  Guid.Data1 = static_cast<UINT32>(Bytes[0]) << 24 | Bytes[1] << 16 | Bytes[2] << 8 | Bytes[3];
  Guid.Data2 = static_cast<UINT16>(Bytes[4] << 8 | Bytes[5]);
  Guid.Data3 = static_cast<UINT16>(Bytes[6] << 8 | Bytes[7]);
  // Data4 is a plain byte array, so its bytes keep the order of the text.
  for (int Index = 0; Index < 8; Index++) {
    Guid.Data4[Index] = Bytes[8 + Index];
  }
  return Guid;
}

EFI_GUID ReadGuid(const UINT8 *Bytes) {
  EFI_GUID Guid{};
  // The first three fields are little-endian in storage, unlike in the text form: the bytes 61 DF
  // E4 8B give 0x8BE4DF61.
  Guid.Data1 = ReadUnaligned32(Bytes);
  Guid.Data2 = ReadUnaligned16(Bytes + 4);
  Guid.Data3 = ReadUnaligned16(Bytes + 6);
  for (int Index = 0; Index < 8; Index++) {
    Guid.Data4[Index] = Bytes[8 + Index];
  }
  return Guid;
}

std::string Hex(uint64_t Value, int Digits) {
  char Text[24];
  // The width covers the digits only, not the "0x", and is a minimum: Hex(5, 4) is 0x0005, and
  // larger values are not cut.
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string HexBytes(const UINT8 *Bytes, size_t Size) {
  std::string Out;
  char Pair[4];
  for (size_t Index = 0; Index < Size; Index++) {
    std::snprintf(Pair, sizeof(Pair), Index == 0 ? "%02X" : " %02X", Bytes[Index]);
    Out += Pair;
  }
  return Out;
}

// Without separators the result can stand as a single argument inside a device path node's text.
std::string HexRun(const UINT8 *Bytes, size_t Size) {
  std::string Out;
  char Pair[3];
  for (size_t Index = 0; Index < Size; Index++) {
    std::snprintf(Pair, sizeof(Pair), "%02X", Bytes[Index]);
    Out += Pair;
  }
  return Out;
}

}  // namespace bootvars

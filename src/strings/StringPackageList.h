/** @file
  HII string package lists carried in the image, built by the compiler from
  a table of texts: one standard HII string package per language, strings
  numbered from 1 in table order, each a UCS-2 string block.

  The carried form is the one AddStringPackages takes: a u32 total length
  (the 4 bytes of the length included), then the packages back to back.
  One string package:

     0  u32     length (bits 0..23) and type 0x04 (bits 24..31)
     4  u32     HdrSize: 46 + the language tag with its null
     8  u32     StringInfoOffset: where the string blocks start (= HdrSize)
    12  CHAR16  LanguageWindow[16], zero
    44  u16     LanguageName: the ID of the string naming the language (1)
    46  CHAR8   Language[]: the RFC 4646 tag, null-terminated
        blocks  per string: 0x14 (UCS-2 string), the characters, a null;
                then 0x00 (end of the string blocks)

    constexpr const CHAR16 *kEnglish[] = {u"English", u"Yes"};
    constexpr HII_LANGUAGE_TEXTS kTexts[] = {{"en-US", kEnglish}, ...};
    constinit const auto gList = BuildStringPackageList<kTexts>();
**/
#pragma once

#include "platform/Uefi.h"

// The texts of one language: its tag and its strings, string 1 first.
struct HII_LANGUAGE_TEXTS {
  const CHAR8 *Language;
  const CHAR16 *const *Strings;
  UINTN StringCount;

  template <UINTN N>
  constexpr HII_LANGUAGE_TEXTS(const CHAR8 *Tag, const CHAR16 *const (&Texts)[N])
      : Language(Tag), Strings(Texts), StringCount(N) {}
};

// A carried package list of Size bytes.
template <UINTN Size>
struct HII_CARRIED_PACKAGE_LIST {
  UINT8 Bytes[Size];
};

namespace hii_build {

constexpr UINTN LIST_LENGTH_SIZE = 4;
constexpr UINTN STRING_PACKAGE_FIXED_HEADER = 46;
constexpr UINTN LANGUAGE_WINDOW_OFFSET = 12;
constexpr UINTN LANGUAGE_NAME_OFFSET = 44;
constexpr UINT8 BLOCK_STRING_UCS2 = 0x14;
constexpr UINT8 BLOCK_END = 0x00;
constexpr UINT16 LANGUAGE_NAME_STRING_ID = 1;

constexpr UINTN AsciiLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

constexpr UINTN Ucs2Length(const CHAR16 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

constexpr UINTN HeaderSize(const HII_LANGUAGE_TEXTS &Texts) {
  return STRING_PACKAGE_FIXED_HEADER + AsciiLength(Texts.Language) + 1;
}

constexpr UINTN PackageSize(const HII_LANGUAGE_TEXTS &Texts) {
  UINTN Size = HeaderSize(Texts);
  for (UINTN Index = 0; Index < Texts.StringCount; Index++) {
    Size += 1 + (Ucs2Length(Texts.Strings[Index]) + 1) * sizeof(CHAR16);
  }
  return Size + 1;
}

template <UINTN N>
constexpr UINTN ListSize(const HII_LANGUAGE_TEXTS (&Table)[N]) {
  UINTN Size = LIST_LENGTH_SIZE;
  for (const HII_LANGUAGE_TEXTS &Texts : Table) {
    Size += PackageSize(Texts);
  }
  return Size;
}

// Little-endian writes into a byte array at a running offset.
template <UINTN Size>
struct WRITER {
  HII_CARRIED_PACKAGE_LIST<Size> &List;
  UINTN Offset;

  constexpr VOID Byte(UINT8 Value) { List.Bytes[Offset++] = Value; }
  constexpr VOID U16(UINT16 Value) {
    Byte(static_cast<UINT8>(Value));
    Byte(static_cast<UINT8>(Value >> 8));
  }
  constexpr VOID U32(UINT32 Value) {
    U16(static_cast<UINT16>(Value));
    U16(static_cast<UINT16>(Value >> 16));
  }
};

// Not constexpr: reaching it stops the compiler's evaluation with an error.
VOID StringPackageTooLarge();

template <UINTN Size>
constexpr VOID WritePackage(WRITER<Size> &Out, const HII_LANGUAGE_TEXTS &Texts) {
  const UINTN Start = Out.Offset;
  const UINTN Header = HeaderSize(Texts);
  // The package length must fit its 24 bits.
  if (PackageSize(Texts) > 0xFFFFFF) {
    StringPackageTooLarge();
  }
  Out.U32(static_cast<UINT32>(PackageSize(Texts)) | (static_cast<UINT32>(EFI_HII_PACKAGE_STRINGS) << 24));
  Out.U32(static_cast<UINT32>(Header));
  Out.U32(static_cast<UINT32>(Header));
  while (Out.Offset < Start + LANGUAGE_NAME_OFFSET) {
    Out.Byte(0);  // LanguageWindow
  }
  Out.U16(LANGUAGE_NAME_STRING_ID);
  for (const CHAR8 *Tag = Texts.Language; *Tag != 0; Tag++) {
    Out.Byte(static_cast<UINT8>(*Tag));
  }
  Out.Byte(0);
  for (UINTN Index = 0; Index < Texts.StringCount; Index++) {
    Out.Byte(BLOCK_STRING_UCS2);
    for (const CHAR16 *Text = Texts.Strings[Index]; *Text != 0; Text++) {
      Out.U16(*Text);
    }
    Out.U16(0);
  }
  Out.Byte(BLOCK_END);
}

}  // namespace hii_build

// The carried package list of Table: one string package per entry, in table
// order. Evaluated by the compiler (consteval): the image carries only the
// bytes.
template <const auto &Table>
consteval HII_CARRIED_PACKAGE_LIST<hii_build::ListSize(Table)> BuildStringPackageList() {
  constexpr UINTN Size = hii_build::ListSize(Table);
  HII_CARRIED_PACKAGE_LIST<Size> List{};
  hii_build::WRITER<Size> Out{List, 0};
  Out.U32(static_cast<UINT32>(Size));
  for (const HII_LANGUAGE_TEXTS &Texts : Table) {
    hii_build::WritePackage(Out, Texts);
  }
  return List;
}

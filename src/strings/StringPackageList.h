/** @file
  HII string package lists carried in the image, built by the compiler from
  a table of texts, and expanded into standard HII string packages (one per
  language, strings numbered from 1 in table order, each a UCS-2 string
  block) when a list is registered.

  The image carries the texts compactly, as the compiler lays them out:

     per language  the RFC 4646 tag in ASCII and a null, a u8 count of
                   strings, then each string in UTF-8 (every UCS-2
                   character as 1 to 3 bytes) and a null
     end           a null (an empty tag)

  One expanded string package:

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

// A carried (compact) list of Size bytes.
template <UINTN Size>
struct HII_CARRIED_PACKAGE_LIST {
  UINT8 Bytes[Size];
};

// The bytes of the standard string packages the carried list expands to.
UINTN StringPackagesSize(const UINT8 *Carried);

// Writes those packages at Out (StringPackagesSize bytes); returns their end.
UINT8 *WriteStringPackages(const UINT8 *Carried, UINT8 *Out);

namespace hii_build {

constexpr UINTN MAX_STRINGS_PER_LANGUAGE = 0xFF;
constexpr UINTN STRING_PACKAGE_FIXED_HEADER = 46;

constexpr UINTN Utf8Length(CHAR16 Character) { return Character < 0x80 ? 1 : Character < 0x800 ? 2 : 3; }

constexpr UINTN AsciiLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// The size of the language's expanded package: its length field has 24 bits.
constexpr UINTN PackageSize(const HII_LANGUAGE_TEXTS &Texts) {
  UINTN Size = STRING_PACKAGE_FIXED_HEADER + AsciiLength(Texts.Language) + 1;
  for (UINTN Index = 0; Index < Texts.StringCount; Index++) {
    UINTN Length = 0;
    while (Texts.Strings[Index][Length] != 0) {
      Length++;
    }
    Size += 1 + (Length + 1) * sizeof(CHAR16);
  }
  return Size + 1;
}

constexpr UINTN CarriedSize(const HII_LANGUAGE_TEXTS &Texts) {
  UINTN Size = AsciiLength(Texts.Language) + 1 + 1;
  for (UINTN Index = 0; Index < Texts.StringCount; Index++) {
    for (const CHAR16 *Text = Texts.Strings[Index]; *Text != 0; Text++) {
      Size += Utf8Length(*Text);
    }
    Size++;
  }
  return Size;
}

template <UINTN N>
constexpr UINTN ListSize(const HII_LANGUAGE_TEXTS (&Table)[N]) {
  UINTN Size = 1;
  for (const HII_LANGUAGE_TEXTS &Texts : Table) {
    Size += CarriedSize(Texts);
  }
  return Size;
}

// Not constexpr: reaching it stops the compiler's evaluation with an error.
VOID StringPackageTooLarge();

template <UINTN Size>
constexpr VOID WriteLanguage(HII_CARRIED_PACKAGE_LIST<Size> &List, UINTN &Offset, const HII_LANGUAGE_TEXTS &Texts) {
  // An empty tag would end the list; the count must fit its byte.
  if (Texts.Language[0] == 0 || Texts.StringCount > MAX_STRINGS_PER_LANGUAGE || PackageSize(Texts) > 0xFFFFFF) {
    StringPackageTooLarge();
  }
  for (const CHAR8 *Tag = Texts.Language; *Tag != 0; Tag++) {
    List.Bytes[Offset++] = static_cast<UINT8>(*Tag);
  }
  List.Bytes[Offset++] = 0;
  List.Bytes[Offset++] = static_cast<UINT8>(Texts.StringCount);
  for (UINTN Index = 0; Index < Texts.StringCount; Index++) {
    for (const CHAR16 *Text = Texts.Strings[Index]; *Text != 0; Text++) {
      const CHAR16 C = *Text;
      if (C < 0x80) {
        List.Bytes[Offset++] = static_cast<UINT8>(C);
      } else if (C < 0x800) {
        List.Bytes[Offset++] = static_cast<UINT8>(0xC0 | (C >> 6));
        List.Bytes[Offset++] = static_cast<UINT8>(0x80 | (C & 0x3F));
      } else {
        List.Bytes[Offset++] = static_cast<UINT8>(0xE0 | (C >> 12));
        List.Bytes[Offset++] = static_cast<UINT8>(0x80 | ((C >> 6) & 0x3F));
        List.Bytes[Offset++] = static_cast<UINT8>(0x80 | (C & 0x3F));
      }
    }
    List.Bytes[Offset++] = 0;
  }
}

}  // namespace hii_build

// The carried list of Table: one language per entry, in table order.
// Evaluated by the compiler (consteval): the image carries only the bytes.
template <const auto &Table>
consteval HII_CARRIED_PACKAGE_LIST<hii_build::ListSize(Table)> BuildStringPackageList() {
  constexpr UINTN Size = hii_build::ListSize(Table);
  HII_CARRIED_PACKAGE_LIST<Size> List{};
  UINTN Offset = 0;
  for (const HII_LANGUAGE_TEXTS &Texts : Table) {
    hii_build::WriteLanguage(List, Offset, Texts);
  }
  List.Bytes[Offset] = 0;
  return List;
}

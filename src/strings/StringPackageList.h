/** @file
  HII string package lists carried in the image, built by the compiler from
  a table of texts, and expanded into standard HII string packages (one per
  language, strings numbered from 1 in table order, each a UCS-2 string
  block) when a list is registered.

  The image carries the texts compactly, as the compiler lays them out:

     per language  the RFC 4646 tag in ASCII and a null, a u8 count of
                   strings, then each string in UTF-8 (every UCS-2
                   character as 1 to 3 bytes) and a null; a byte 0x01 to
                   0x1F stands for shared phrase 1 to 31
     end           a null (an empty tag)
     phrases       each shared phrase in UTF-8 and a null (none when the
                   list names no phrases)

  A list may name up to 31 phrases that its texts repeat; the compiler
  puts the phrase's byte wherever a text holds it (the longest phrase
  first), and the expansion writes the phrase back, so the packages are the
  same with or without them. Texts and phrases hold no control characters.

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
    // or, with phrases the texts repeat:
    constexpr const CHAR16 *kRepeated[] = {u" authentication"};
    constexpr HII_SHARED_PHRASES kPhrases(kRepeated);
    constinit const auto gList = BuildStringPackageList<kTexts, kPhrases>();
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

// Phrases that the texts of a list repeat, carried once.
struct HII_SHARED_PHRASES {
  const CHAR16 *const *Phrases;
  UINTN Count;

  constexpr HII_SHARED_PHRASES() : Phrases(nullptr), Count(0) {}
  template <UINTN N>
  constexpr explicit HII_SHARED_PHRASES(const CHAR16 *const (&List)[N]) : Phrases(List), Count(N) {}
};

namespace hii_build {

constexpr UINTN MAX_STRINGS_PER_LANGUAGE = 0xFF;
constexpr UINTN MAX_SHARED_PHRASES = 0x1F;
constexpr CHAR16 FIRST_TEXT_CHARACTER = 0x20;
constexpr UINTN STRING_PACKAGE_FIXED_HEADER = 46;

inline constexpr HII_SHARED_PHRASES NO_SHARED_PHRASES{};

constexpr UINTN TextLength(const CHAR16 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// The size of the language's expanded package: its length field has 24 bits.
constexpr UINTN PackageSize(const HII_LANGUAGE_TEXTS &Texts) {
  UINTN Size = STRING_PACKAGE_FIXED_HEADER;
  for (const CHAR8 *Tag = Texts.Language; *Tag != 0; Tag++) {
    Size++;
  }
  Size++;
  for (UINTN Index = 0; Index < Texts.StringCount; Index++) {
    Size += 1 + (TextLength(Texts.Strings[Index]) + 1) * sizeof(CHAR16);
  }
  return Size + 1;
}

// Not constexpr: reaching it stops the compiler's evaluation with an error.
VOID StringPackageTooLarge();
VOID ControlCharacterInText();

// The characters of Phrase when Text begins with it, else 0.
constexpr UINTN MatchLength(const CHAR16 *Text, const CHAR16 *Phrase) {
  UINTN Length = 0;
  for (; Phrase[Length] != 0; Length++) {
    if (Text[Length] != Phrase[Length]) {
      return 0;
    }
  }
  return Length;
}

// Counts the carried bytes, and writes them when Out is not null: the
// compiler runs it once to size the list and once to fill it.
struct CARRIED_WRITER {
  UINT8 *Out;
  UINTN Size;

  constexpr VOID Byte(UINTN Value) {
    if (Out != nullptr) {
      Out[Size] = static_cast<UINT8>(Value);
    }
    Size++;
  }
  constexpr VOID Utf8(CHAR16 C) {
    if (C < FIRST_TEXT_CHARACTER) {
      ControlCharacterInText();
    }
    if (C < 0x80) {
      Byte(C);
    } else if (C < 0x800) {
      Byte(0xC0 | (C >> 6));
      Byte(0x80 | (C & 0x3F));
    } else {
      Byte(0xE0 | (C >> 12));
      Byte(0x80 | ((C >> 6) & 0x3F));
      Byte(0x80 | (C & 0x3F));
    }
  }
  // A phrase as it stands, and its null.
  constexpr VOID Phrase(const CHAR16 *Text) {
    for (; *Text != 0; Text++) {
      Utf8(*Text);
    }
    Byte(0);
  }
  // A text with the longest shared phrase at each place put as its byte,
  // and its null.
  constexpr VOID Text(const CHAR16 *Text, const HII_SHARED_PHRASES &Shared) {
    while (*Text != 0) {
      UINTN Longest = 0;
      UINTN Code = 0;
      for (UINTN Index = 0; Index < Shared.Count; Index++) {
        const UINTN Length = MatchLength(Text, Shared.Phrases[Index]);
        if (Length > Longest) {
          Longest = Length;
          Code = Index + 1;
        }
      }
      if (Longest != 0) {
        Byte(Code);
        Text += Longest;
      } else {
        Utf8(*Text++);
      }
    }
    Byte(0);
  }
  constexpr VOID Language(const HII_LANGUAGE_TEXTS &Texts, const HII_SHARED_PHRASES &Shared) {
    // An empty tag would end the list; the count must fit its byte.
    if (Texts.Language[0] == 0 || Texts.StringCount > MAX_STRINGS_PER_LANGUAGE || PackageSize(Texts) > 0xFFFFFF) {
      StringPackageTooLarge();
    }
    const CHAR8 *Tag = Texts.Language;
    do {
      Byte(static_cast<UINT8>(*Tag));
    } while (*Tag++ != 0);
    Byte(Texts.StringCount);
    for (UINTN Index = 0; Index < Texts.StringCount; Index++) {
      Text(Texts.Strings[Index], Shared);
    }
  }
};

// Lays out the carried list of Table and Shared at Out (or only counts it
// when Out is null); returns its size.
template <UINTN N>
constexpr UINTN WriteCarriedList(const HII_LANGUAGE_TEXTS (&Table)[N], const HII_SHARED_PHRASES &Shared, UINT8 *Out) {
  // A phrase beyond the 31st would need a byte that is no control
  // character; an empty one would never be used.
  if (Shared.Count > MAX_SHARED_PHRASES) {
    StringPackageTooLarge();
  }
  CARRIED_WRITER Writer{Out, 0};
  for (const HII_LANGUAGE_TEXTS &Texts : Table) {
    Writer.Language(Texts, Shared);
  }
  Writer.Byte(0);
  for (UINTN Index = 0; Index < Shared.Count; Index++) {
    if (Shared.Phrases[Index][0] == 0) {
      StringPackageTooLarge();
    }
    Writer.Phrase(Shared.Phrases[Index]);
  }
  return Writer.Size;
}

}  // namespace hii_build

// The carried list of Table (and of its shared phrases): one language per
// entry, in table order. Evaluated by the compiler (consteval): the image
// carries only the bytes.
template <const auto &Table, const HII_SHARED_PHRASES &Shared = hii_build::NO_SHARED_PHRASES>
consteval HII_CARRIED_PACKAGE_LIST<hii_build::WriteCarriedList(Table, Shared, nullptr)> BuildStringPackageList() {
  HII_CARRIED_PACKAGE_LIST<hii_build::WriteCarriedList(Table, Shared, nullptr)> List{};
  hii_build::WriteCarriedList(Table, Shared, List.Bytes);
  return List;
}

/** @file
  Expanding a carried string list into standard HII string packages: the
  one pass that both measures and writes them.
**/
#include "strings/StringPackageList.h"

namespace {

constexpr UINTN LANGUAGE_NAME_OFFSET = 44;
constexpr UINT8 BLOCK_STRING_UCS2 = 0x14;
constexpr UINT8 BLOCK_END = 0x00;
constexpr UINT16 LANGUAGE_NAME_STRING_ID = 1;

// Counts the bytes of the expanded packages, and writes them when Out is
// not null.
struct PACKAGE_WRITER {
  UINT8 *Out;
  UINTN Size;

  VOID Byte(UINT8 Value) {
    if (Out != nullptr) {
      Out[Size] = Value;
    }
    Size++;
  }
  VOID U16(UINT16 Value) {
    if (Out != nullptr) {
      WriteUnaligned16(Out + Size, Value);
    }
    Size += sizeof(UINT16);
  }
  VOID U32At(UINTN Offset, UINT32 Value) {
    if (Out != nullptr) {
      WriteUnaligned32(Out + Offset, Value);
    }
  }
};

// One UCS-2 character from its 1 to 3 UTF-8 bytes at Text; Text moves past
// them.
CHAR16 NextCharacter(const UINT8 *&Text) {
  const UINT8 Lead = *Text++;
  if (Lead < 0x80) {
    return Lead;
  }
  if (Lead < 0xE0) {
    return static_cast<CHAR16>(((Lead & 0x1F) << 6) | (*Text++ & 0x3F));
  }
  const UINT8 Middle = *Text++;
  return static_cast<CHAR16>(((Lead & 0x0F) << 12) | ((Middle & 0x3F) << 6) | (*Text++ & 0x3F));
}

// The byte after the null that ends Text.
const UINT8 *SkipText(const UINT8 *Text) {
  while (*Text++ != 0) {
  }
  return Text;
}

// The shared phrases behind the end of the languages.
const UINT8 *FindPhrases(const UINT8 *Carried) {
  while (*Carried != 0) {
    Carried = SkipText(Carried);
    for (UINTN Count = *Carried++; Count > 0; Count--) {
      Carried = SkipText(Carried);
    }
  }
  return Carried + 1;
}

// The UCS-2 characters of Text up to its null, a shared phrase's byte
// written as the phrase; returns the byte after the null.
const UINT8 *WriteCharacters(PACKAGE_WRITER &Writer, const UINT8 *Text, const UINT8 *Phrases) {
  while (*Text != 0) {
    if (*Text < hii_build::FIRST_TEXT_CHARACTER) {
      const UINT8 *Phrase = Phrases;
      for (UINTN Code = *Text++; Code > 1; Code--) {
        Phrase = SkipText(Phrase);
      }
      WriteCharacters(Writer, Phrase, nullptr);
    } else {
      Writer.U16(NextCharacter(Text));
    }
  }
  return Text + 1;
}

// One language's package from Next; returns where the next language starts.
const UINT8 *WritePackage(PACKAGE_WRITER &Writer, const UINT8 *Next, const UINT8 *Phrases) {
  const UINTN Start = Writer.Size;
  const UINT8 *Tag = Next;
  while (*Next != 0) {
    Next++;
  }
  const UINT32 Header = static_cast<UINT32>(hii_build::STRING_PACKAGE_FIXED_HEADER + (Next - Tag) + 1);
  Next++;
  while (Writer.Size < Start + LANGUAGE_NAME_OFFSET) {
    Writer.Byte(0);  // the length and offsets, written below; LanguageWindow
  }
  Writer.U16(LANGUAGE_NAME_STRING_ID);
  do {
    Writer.Byte(*Tag);
  } while (*Tag++ != 0);
  for (UINTN Count = *Next++; Count > 0; Count--) {
    Writer.Byte(BLOCK_STRING_UCS2);
    Next = WriteCharacters(Writer, Next, Phrases);
    Writer.U16(0);
  }
  Writer.Byte(BLOCK_END);
  Writer.U32At(Start, static_cast<UINT32>(Writer.Size - Start) | (static_cast<UINT32>(EFI_HII_PACKAGE_STRINGS) << 24));
  Writer.U32At(Start + 4, Header);
  Writer.U32At(Start + 8, Header);
  return Next;
}

UINTN Expand(const UINT8 *Carried, UINT8 *Out) {
  PACKAGE_WRITER Writer{Out, 0};
  const UINT8 *Phrases = FindPhrases(Carried);
  while (*Carried != 0) {
    Carried = WritePackage(Writer, Carried, Phrases);
  }
  return Writer.Size;
}

}  // namespace

UINTN StringPackagesSize(const UINT8 *Carried) { return Expand(Carried, nullptr); }

UINT8 *WriteStringPackages(const UINT8 *Carried, UINT8 *Out) { return Out + Expand(Carried, Out); }

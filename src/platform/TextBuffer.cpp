/** @file
  Composing text into a fixed CHAR16 buffer, cut to fit.
**/
#include "TextBuffer.h"

namespace {

constexpr UINTN HEX_DIGITS_OF_U32 = 8;

// Once Room is 0, further characters are dropped silently. The null is rewritten after each stored
// one, so the text stays terminated between calls.
VOID AppendCharacter(TEXT_BUFFER &Out, CHAR16 Character) {
  if (Out.Room > 0) {
    *Out.Text++ = Character;
    *Out.Text = 0;
    Out.Room--;
  }
}

}  // namespace

TEXT_BUFFER StartText(CHAR16 *Buffer, UINTN BufferSize) {
  Buffer[0] = 0;
  // One slot is held back for the null: 16 bytes give Room 7.
  return {Buffer, BufferSize / sizeof(CHAR16) - 1};
}

VOID AppendText(TEXT_BUFFER &Out, const CHAR16 *Text, UINTN MaxLength) {
  if (Text == nullptr) {
    Text = u"<null string>";
  }
  for (; MaxLength > 0 && *Text != 0; MaxLength--) {
    AppendCharacter(Out, *Text++);
  }
}

VOID AppendAsciiText(TEXT_BUFFER &Out, const CHAR8 *Text, UINTN MaxLength) {
  // Reading through UINT8 avoids sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (const auto *Byte = reinterpret_cast<const UINT8 *>(Text); MaxLength > 0 && *Byte != 0; MaxLength--) {
    AppendCharacter(Out, *Byte++);
  }
}

VOID AppendHex(TEXT_BUFFER &Out, UINT32 Value, UINTN MinDigits) {
  UINTN Digits = 1;
  // 0x1A3 stops at three digits; 0 keeps one.
  while (Digits < HEX_DIGITS_OF_U32 && (Value >> (4 * Digits)) != 0) {
    Digits++;
  }
  if (Digits < MinDigits) {
    Digits = MinDigits;
  }
  while (Digits-- > 0) {
    // Shifting a UINT32 by 32 or more is undefined, so padding positions past the eighth yield 0
    // directly.
    const UINT32 Nibble = Digits < HEX_DIGITS_OF_U32 ? (Value >> (4 * Digits)) & 0xF : 0;
    AppendCharacter(Out, static_cast<CHAR16>(Nibble < 10 ? u'0' + Nibble : u'A' + Nibble - 10));
  }
}

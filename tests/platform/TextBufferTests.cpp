/** @file
  Composing names and descriptions into a fixed buffer: hexadecimal
  numbers as variable names carry them, bounded and null texts, single-byte
  texts widened, and the cut at the end of a short buffer.
**/
#include <gtest/gtest.h>

#include <string>

#include "platform/Uefi.h"

namespace {

// Builds texts through a TEXT_BUFFER. StartText ties it to storage and a size in bytes, each
// append continues where the previous one ended, and the storage reads as a terminated string
// after the appends. Calling StartText again begins a new text in the same variable.
TEST(TextBuffer, HexIsUpperCaseZeroPaddedAndNeverCutBelowItsDigits) {
  struct Case {
    UINT32 Value;
    UINTN MinDigits;
    const char16_t *Expected;
  };
  const Case Cases[] = {{0xA, 4, u"Boot000A"},         {0xFFFF, 4, u"BootFFFF"}, {0x12345, 4, u"Boot12345"},
                        {0x1234ABCD, 8, u"Boot1234ABCD"}, {0, 8, u"Boot00000000"}, {0, 1, u"Boot0"}};
  for (const Case &Row : Cases) {
    CHAR16 Name[32];
    TEXT_BUFFER Out = StartText(Name, sizeof(Name));
    AppendText(Out, u"Boot");
    AppendHex(Out, Row.Value, Row.MinDigits);
    EXPECT_EQ(std::u16string(Name), Row.Expected);
  }
}

TEST(TextBuffer, TextsAreBoundedAndANullTextIsNamed) {
  const CHAR16 Unterminated[] = {u'N', u'I', u'C', u'X', u'Y'};
  CHAR16 Buffer[64];
  TEXT_BUFFER Out = StartText(Buffer, sizeof(Buffer));
  AppendText(Out, u"Type");
  AppendText(Out, u" - ");
  // The limit of 3 ends the text before the X; the array has no terminator that could do so.
  AppendText(Out, Unterminated, 3);
  AppendText(Out, u"");
  EXPECT_EQ(std::u16string(Buffer), u"Type - NIC");
  Out = StartText(Buffer, sizeof(Buffer));
  AppendText(Out, nullptr);
  EXPECT_EQ(std::u16string(Buffer), u"<null string>");
}

TEST(TextBuffer, SingleByteTextIsWidenedByteForByteAndBounded) {
  CHAR16 Buffer[16];
  TEXT_BUFFER Out = StartText(Buffer, sizeof(Buffer));
  AppendText(Out, u"ME: ");
  // The six bytes are S, A, T, A, 0xE9 and 0xFF, so "-rest" is left out.
  AppendAsciiText(Out, "SATA\xE9\xFF-rest", 6);
  AppendAsciiText(Out, "");
  EXPECT_EQ(std::u16string(Buffer), u"ME: SATA\u00E9\u00FF") << "bytes above 0x7F are not sign-extended";
  // Four characters of room: three letters and the terminator.
  Out = StartText(Buffer, 4 * sizeof(CHAR16));
  AppendAsciiText(Out, "Harddisk");
  EXPECT_EQ(std::u16string(Buffer), u"Har");
}

TEST(TextBuffer, ShortBufferIsCutAndTerminated) {
  CHAR16 Buffer[8];
  std::fill(std::begin(Buffer), std::end(Buffer), u'#');
  // Only six of the eight characters are offered. "Driver" would need seven with its null, so the
  // last letter goes, and the AppendHex that follows finds no room.
  TEXT_BUFFER Out = StartText(Buffer, 6 * sizeof(CHAR16));
  AppendText(Out, u"Driver");
  AppendHex(Out, 0x1F, 4);
  EXPECT_EQ(std::u16string(Buffer), u"Drive");
  EXPECT_EQ(Buffer[6], u'#') << "nothing written past the buffer";
  // With room for the terminator alone, both appends leave an empty string.
  CHAR16 One[1] = {u'#'};
  Out = StartText(One, sizeof(One));
  AppendText(Out, u"x");
  AppendHex(Out, 1, 1);
  EXPECT_EQ(One[0], 0);
}

}  // namespace

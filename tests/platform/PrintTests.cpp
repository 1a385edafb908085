/** @file
  Formatted print: every conversion the driver uses, as one table of rows,
  and the cut at the end of a short buffer.
**/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace {

// Checks UnicodeSPrint and AsciiSPrint against literal results. Two wrappers format into a
// 128-character stack buffer, compare the returned count with the length of the text and hand back
// a UTF-16 string, so that both character widths share one table. The calls run while the table is
// being built, so a wrong count is reported before the loop starts and without a row name. Short
// buffers are tested by direct calls, because the wrappers pass the full size of their buffer.
template <typename... ARGS>
std::u16string Wide(const CHAR16 *Format, ARGS... Arguments) {
  CHAR16 Buffer[128];
  // The size goes in as bytes, while the count comes back in characters without the terminator.
  const UINTN Count = UnicodeSPrint(Buffer, sizeof(Buffer), Format, Arguments...);
  EXPECT_EQ(Count, std::u16string(Buffer).size());
  return Buffer;
}

template <typename... ARGS>
std::u16string Narrow(const CHAR8 *Format, ARGS... Arguments) {
  CHAR8 Buffer[128];
  const UINTN Count = AsciiSPrint(Buffer, sizeof(Buffer), Format, Arguments...);
  const std::string Text(Buffer);
  EXPECT_EQ(Count, Text.size());
  // Each char becomes one char16_t with no decoding, which suits the ASCII texts of the rows.
  return std::u16string(Text.begin(), Text.end());
}

// Printed already holds the formatter's output once the row exists; the loop only compares.
struct PRINT_ROW {
  const char *Name;
  std::u16string Printed;
  std::u16string Expected;
};

constexpr EFI_GUID SAMPLE_GUID = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

TEST(Print, FormatsEveryConversion) {
  // Integers are passed both as int and as UINTN, since the callers use both. EncodeError sets the
  // top bit of a UINTN, so code 0x64 prints as 8000000000000064 on a 64-bit build and 80000064 on
  // a 32-bit one.
  const std::vector<PRINT_ROW> Rows = {
      {"option name", Wide(u"Boot%04x", UINTN{10}), u"Boot000A"},
      {"backup name", Wide(u"Boot%08x", UINTN{0x1F}), u"Boot0000001F"},
      {"hex is upper case", Wide(u"%x", UINTN{0xabcdef}), u"ABCDEF"},
      {"int argument", Wide(u"%x/%d", 0x7F, -3), u"7F/-3"},
      {"negative UINTN", Wide(u"%d", static_cast<UINTN>(-5)), u"-5"},
      {"unsigned", Wide(u"%u", UINTN{4000000000u}), u"4000000000"},
      {"64-bit hex", Wide(u"%lx", UINT64{0x123456789ABCDEF0}), u"123456789ABCDEF0"},
      {"64-bit signed", Wide(u"%ld", INT64{-1234567890123}), u"-1234567890123"},
      {"space padding", Wide(u"[%5d][%-5d]", UINTN{42}, UINTN{42}), u"[   42][42   ]"},
      {"zero padding after sign", Wide(u"%05d", -42), u"-0042"},
      {"width narrower than value", Wide(u"%2x", UINTN{0x12345}), u"12345"},
      {"GUID", Wide(u"%g", &SAMPLE_GUID), u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
      {"status names", Wide(u"%r|%r|%r", EFI_SUCCESS, EFI_NOT_FOUND, EFI_VOLUME_CORRUPTED),
       u"Success|Not Found|Volume Corrupt"},
      {"warning name", Wide(u"%r", EFI_WARN_BUFFER_TOO_SMALL), u"Warning Buffer Too Small"},
      {"unknown status in hex", Wide(u"%r", EncodeError(0x64)),
       sizeof(UINTN) == 8 ? u"8000000000000064" : u"80000064"},
      {"narrow string", Wide(u"[%a]", "narrow"), u"[narrow]"},
      {"wide string", Wide(u"[%s]", u"wide"), u"[wide]"},
      {"null strings", Wide(u"%s %a", static_cast<const CHAR16 *>(nullptr), static_cast<const CHAR8 *>(nullptr)),
       u"<null string> <null string>"},
      {"padded strings", Wide(u"[%-6s][%4a]", u"ab", "cd"), u"[ab    ][  cd]"},
      {"precision limits a string", Wide(u"%.3s", u"abcdef"), u"abc"},
      {"star precision", Wide(u"%.*a", UINTN{2}, "xyz"), u"xy"},
      {"character", Wide(u"%c%c", u'O', u'K'), u"OK"},
      {"percent", Wide(u"100%%"), u"100%"},
      {"pointer", Wide(u"%p", reinterpret_cast<VOID *>(0x1234)),
       sizeof(UINTN) == 8 ? u"0000000000001234" : u"00001234"},
      {"narrow form", Narrow("%a=%s %04x %g", "key", u"value", UINTN{0xB}, &SAMPLE_GUID),
       u"key=value 000B 8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
      {"narrow status", Narrow("%r", EFI_OUT_OF_RESOURCES), u"Out of Resources"},
  };
  for (const PRINT_ROW &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(Row.Printed, Row.Expected);
  }
}

// The output stops at the buffer's end, always terminated, and nothing is
// written past BufferSize bytes (the guard characters stay as they were).
TEST(Print, CutsAtTheBufferEnd) {
  struct CUT_ROW {
    UINTN BufferSize;
    std::u16string Expected;
  };
  // Sizes are in bytes. 12 bytes hold six characters, five of "Boot000A" and the terminator; the
  // odd byte of 13 cannot hold another one; 2 bytes hold the terminator alone.
  const std::vector<CUT_ROW> Rows = {{12, u"Boot0"}, {13, u"Boot0"}, {4, u"B"}, {2, u""}};
  for (const CUT_ROW &Row : Rows) {
    SCOPED_TRACE(Row.BufferSize);
    std::vector<CHAR16> Buffer(16, u'#');
    const UINTN Count = UnicodeSPrint(Buffer.data(), Row.BufferSize, u"Boot%04x", UINTN{10});
    EXPECT_EQ(Count, Row.Expected.size());
    EXPECT_EQ(std::u16string(Buffer.data()), Row.Expected);
    // Starts at the first character not wholly inside the size: 13 / 2 = 6, so a write to the odd
    // thirteenth byte would show up in Buffer[6].
    for (UINTN Index = Row.BufferSize / sizeof(CHAR16); Index < Buffer.size(); Index++) {
      EXPECT_EQ(Buffer[Index], u'#');
    }
  }

  // One byte has no room even for a terminator, so nothing at all is written.
  CHAR16 Untouched[2] = {u'#', u'#'};
  EXPECT_EQ(UnicodeSPrint(Untouched, 1, u"x"), 0u);
  EXPECT_EQ(Untouched[0], u'#');

  // Four bytes take "abc" and its null, which makes index 4 the first byte out of bounds.
  CHAR8 Narrow[6] = {'#', '#', '#', '#', '#', '#'};
  EXPECT_EQ(AsciiSPrint(Narrow, 4, "%a", "abcdef"), 3u);
  EXPECT_EQ(std::string(Narrow), "abc");
  EXPECT_EQ(Narrow[4], '#');
}

// The null result is how a caller tells an unnamed status; %r prints the same status as a
// hexadecimal number.
TEST(Print, StatusNameIsNullForUnknownStatus) {
  EXPECT_STREQ(StatusName(EFI_SECURITY_VIOLATION), "Security Violation");
  EXPECT_EQ(StatusName(EncodeError(0x64)), nullptr);
}

}  // namespace

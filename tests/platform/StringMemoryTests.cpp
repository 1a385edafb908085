/** @file
  Strings and memory: the bounded functions stay inside their bounds, the
  copies survive overlap, and a result that does not fit is refused whole.
**/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace {

// Pins down the memory and string primitives with small literal inputs. The memory tests cover
// overlapping copies, unsigned comparison and access at odd addresses; the string tests cover
// bounds, search and refusal. Sizes in bytes include the terminator, and the capacities given to
// StrCpyS and StrCatS are counted in characters.
TEST(Memory, CopyHandlesOverlapInBothDirections) {
  UINT8 Forward[] = {1, 2, 3, 4, 5, 6};
  // The destination lies below the source, so a copy running from the end would overwrite the 3
  // and 4 before reading them.
  CopyMem(Forward, Forward + 2, 4);
  EXPECT_EQ(std::vector<UINT8>(Forward, Forward + 6), (std::vector<UINT8>{3, 4, 5, 6, 5, 6}));
  UINT8 Backward[] = {1, 2, 3, 4, 5, 6};
  // Here a copy running from the start would read back its own output and give 1, 2, 1, 2, 1, 2.
  CopyMem(Backward + 2, Backward, 4);
  EXPECT_EQ(std::vector<UINT8>(Backward, Backward + 6), (std::vector<UINT8>{1, 2, 1, 2, 3, 4}));
}

TEST(Memory, CompareAndUnalignedAccess) {
  const UINT8 Low[] = {1, 2, 0x10};
  // 0xF0 would be negative as a signed byte and turn the order round, so the signs below show an
  // unsigned comparison.
  const UINT8 High[] = {1, 2, 0xF0};
  EXPECT_LT(CompareMem(Low, High, 3), 0);
  EXPECT_GT(CompareMem(High, Low, 3), 0);
  EXPECT_EQ(CompareMem(Low, High, 2), 0);

  // One skipped byte, eight for the 64-bit value and two for the 16-bit one; offsets 1 and 9 are
  // both odd.
  UINT8 Bytes[11] = {};
  WriteUnaligned64(Bytes + 1, 0x0807060504030201ULL);
  WriteUnaligned16(Bytes + 9, 0xBBAA);
  EXPECT_EQ(Bytes[1], 0x01);
  EXPECT_EQ(Bytes[8], 0x08);
  EXPECT_EQ(Bytes[9], 0xAA);
  // Bytes 3 to 6 hold 03 04 05 06, lowest byte first.
  EXPECT_EQ(ReadUnaligned32(Bytes + 3), 0x06050403u);
  EXPECT_EQ(ReadUnaligned64(Bytes + 1), 0x0807060504030201ULL);
  EXPECT_EQ(ReadUnaligned16(Bytes + 9), 0xBBAA);
}

TEST(Strings, BoundedLengthNeverReadsPastTheBound) {
  // No terminator anywhere: only the bound stops the count.
  std::vector<CHAR16> Unterminated = {u'a', u'b', u'c'};
  EXPECT_EQ(StrnLenS(Unterminated.data(), Unterminated.size()), 3u);
  EXPECT_EQ(StrnLenS(Unterminated.data(), 2), 2u);
  EXPECT_EQ(StrnLenS(u"ab", 10), 2u);
  EXPECT_EQ(StrnLenS(nullptr, 10), 0u);
  // Two characters and the null make three units: 6 bytes wide, 3 bytes narrow.
  EXPECT_EQ(StrSize(u"ab"), 6u);
  EXPECT_EQ(AsciiStrSize("ab"), 3u);
}

TEST(Strings, CompareAndSearch) {
  EXPECT_EQ(StrCmp(u"Boot", u"Boot"), 0);
  EXPECT_LT(StrCmp(u"Boot", u"BootOrder"), 0);
  // The first seven characters, "Boot000", agree; the eighth differs.
  EXPECT_EQ(StrnCmp(u"Boot0001", u"Boot0002", 7), 0);
  EXPECT_NE(StrnCmp(u"Boot0001", u"Boot0002", 8), 0);
  EXPECT_GT(AsciiStrCmp("\xE9", "z"), 0);  // bytes compare unsigned
  EXPECT_EQ(AsciiStrnCmp("Intel USBr x", "Intel USBr", 10), 0);

  const CHAR16 *Text = u"Intel USBr CD";
  EXPECT_EQ(StrStr(Text, u"USBr"), Text + 6);
  EXPECT_EQ(StrStr(Text, u"USBx"), nullptr);
  EXPECT_EQ(StrStr(Text, u""), Text);
}

TEST(Strings, CopyAndConcatenateRefuseWhatDoesNotFit) {
  CHAR16 Buffer[6] = {};
  EXPECT_EQ(StrCpyS(Buffer, 6, u"Boot"), EFI_SUCCESS);
  // Five characters and the null fill the six places exactly.
  EXPECT_EQ(StrCatS(Buffer, 6, u"X"), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"BootX");
  // A refused append also empties the text that was already there, so a caller cannot go on with
  // the old contents after a failure.
  EXPECT_EQ(StrCatS(Buffer, 6, u"Y"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Buffer[0], 0);
  EXPECT_EQ(StrCpyS(Buffer, 6, u"BootXY"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Buffer[0], 0);
  // A capacity of zero is a bad argument, not a buffer that is too small.
  EXPECT_EQ(StrCpyS(Buffer, 0, u"B"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StrCpyS(nullptr, 6, u"B"), EFI_INVALID_PARAMETER);
}

}  // namespace

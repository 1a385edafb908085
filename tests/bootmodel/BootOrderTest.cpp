// BootOrder, DriverOrder, BootNext and the platform's QV_UefiBootOrder list:
// numbering, adding, removing and loading options, finding an option's
// number, and backups.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bootmodel/OptionBackups.h"
#include "support/BootOptionFixture.h"

namespace {

using sim::Bytes;

// UINT16 numbers as the order variables store them.
Bytes Numbers(std::initializer_list<UINT16> Values) {
  // The low byte goes first, so 0x0102 becomes the bytes 02 01. The shift and the cast keep this
  // independent of the byte order of the machine that runs the tests.
  Bytes Data;
  for (UINT16 Value : Values) {
    Data.push_back(static_cast<UINT8>(Value));
    Data.push_back(static_cast<UINT8>(Value >> 8));
  }
  return Data;
}

// A 104-byte platform list, laid out at its fixed offsets: Count at 0, Order
// at 2, the UINT16 numbers at 27, ListEnabled at 77, EntryEnabled at 79.
Bytes PlatformList(UINT16 Count, std::vector<UINT8> Order, std::vector<UINT16> OptionNumbers,
                   std::vector<UINT8> Enabled) {
  // The four areas fill the table exactly: 25 Order bytes at 2..26, 25 two-byte numbers at 27..76,
  // the flag at 77 with a spare byte at 78, and 25 enabled bytes at 79..103. The copies check no
  // bounds, so a caller must pass at most 25 elements in each vector. Slots it doesn't fill stay
  // zero.
  Bytes Table(104, 0);
  Table[0] = static_cast<UINT8>(Count);
  Table[1] = static_cast<UINT8>(Count >> 8);
  std::copy(Order.begin(), Order.end(), Table.begin() + 2);
  for (size_t Index = 0; Index < OptionNumbers.size(); Index++) {
    Table[27 + 2 * Index] = static_cast<UINT8>(OptionNumbers[Index]);
    Table[28 + 2 * Index] = static_cast<UINT8>(OptionNumbers[Index] >> 8);
  }
  Table[77] = 1;
  std::copy(Enabled.begin(), Enabled.end(), Table.begin() + 79);
  return Table;
}

// "Disk N" on Pci(0x17,N), as another firmware component stores it.
Bytes StoredOption(UINT8 N) {
  // The fields are Attributes 1, a path list length of 0x000A, the description with its
  // terminator, then the path: a 6-byte PCI node (function N, device 0x17) and the 4-byte end
  // node, 10 bytes in all. '0' + N is a digit just for N up to 9. For 0xA it gives ':', which does
  // no harm where a test compares whole images.
  return {0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 'D',  0x00, 'i',  0x00, 's',  0x00, 'k',  0x00,
          ' ',  0x00, UINT8('0' + N), 0x00, 0x00, 0x00, 0x01, 0x01, 0x06, 0x00, N,    0x17,
          0x7F, 0xFF, 0x04, 0x00};
}

class BootOrderTest : public BootOptionFixture {
 protected:
  // The list lives under the platform's vendor GUID, while the order variables and Boot####
  // options live under the global one. These helpers keep the two namespaces apart.
  void PutPlatformList(const Bytes &Table) { PutVariable(u"QV_UefiBootOrder", gPlatformVendorGuid, Table); }
  Bytes PlatformListStored() { return Stored(u"QV_UefiBootOrder", gPlatformVendorGuid); }
  // Counting writes shows that the list was left alone, which comparing contents can't: rewriting
  // the same bytes would look unchanged.
  uint64_t PlatformListWrites() { return Variables().NonVolatileWritesOf(u"QV_UefiBootOrder"); }
  // Stores the options without listing them. A test that wants them loaded must also put their
  // numbers in BootOrder or BootNext.
  void PutOptions(std::initializer_list<UINT8> Which) {
    for (UINT8 N : Which) {
      CHAR16 Name[LOAD_OPTION_NAME_LENGTH];
      FormatLoadOptionName(Name, BOOT_ENTRY_KIND_BOOT, N);
      PutGlobal(Name, StoredOption(N));
    }
  }
};

// --- numbering ---------------------------------------------------------------

struct NumberingCase {
  const char *Name;
  const char16_t *OrderName;
  // nullopt leaves the variable absent, which is a different case from one that is present but too
  // short to hold a number.
  std::optional<Bytes> Order;
  std::optional<Bytes> BootNext;
  UINT16 Expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in a
// failure instead of a dump of its bytes.
void PrintTo(const NumberingCase &Case, std::ostream *Out) { *Out << Case.Name; }

class AllocateOptionNumberTest : public BootOrderTest, public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(AllocateOptionNumberTest, GivesTheLowestFreeNumber) {
  const NumberingCase &Case = GetParam();
  if (Case.Order) {
    PutGlobal(Case.OrderName, *Case.Order);
  }
  if (Case.BootNext) {
    PutGlobal(u"BootNext", *Case.BootNext);
  }
  // No row expects 0xEEEE, so an output that the call left unset fails the comparison below.
  UINT16 Number = 0xEEEE;
  ASSERT_EQ(AllocateOptionNumber(Case.OrderName, &Number), EFI_SUCCESS);
  EXPECT_EQ(Number, Case.Expected);
}

// The first three rows share one order, {0, 1, 3}, whose lowest gap is 2. With BootNext holding 2,
// BootOrder has to skip on to 4, whereas DriverOrder still gets 2, because BootNext names a
// Boot#### option and takes no driver number.
INSTANTIATE_TEST_SUITE_P(
    Rows, AllocateOptionNumberTest,
    ::testing::Values(NumberingCase{"BootOrderAndBootNext", u"BootOrder", Numbers({0, 1, 3}), Numbers({2}), 4},
                      NumberingCase{"BootOrderOnly", u"BootOrder", Numbers({0, 1, 3}), std::nullopt, 2},
                      NumberingCase{"DriverOrderIgnoresBootNext", u"DriverOrder", Numbers({0, 1, 3}), Numbers({2}),
                                    2},
                      NumberingCase{"NothingStored", u"BootOrder", std::nullopt, std::nullopt, 0},
                      NumberingCase{"BootNextOnly", u"BootOrder", std::nullopt, Numbers({0}), 1},
                      // The stray byte 0x02 is no number: 2 is free.
                      NumberingCase{"OddSizedOrder", u"BootOrder", Bytes{0x00, 0x00, 0x01, 0x00, 0x02}, std::nullopt,
                                    2},
                      NumberingCase{"ShortBootNextIsNoNumber", u"BootOrder", Numbers({0}), Bytes{0x01}, 1},
                      // BootNext names one option: a second number in it takes nothing.
                      NumberingCase{"LongBootNextTakesOnlyItsFirst", u"BootOrder", std::nullopt, Numbers({0, 1}), 1}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// BootOrder takes 0..0xFFFE and BootNext takes 0xFFFF, so all 65536 numbers are used up, and just
// the two variables together exhaust them.
TEST_F(BootOrderTest, NoNumberLeftIsOutOfResources) {
  std::vector<UINT16> All;
  for (UINT32 Number = 0; Number < 0xFFFF; Number++) {
    All.push_back(static_cast<UINT16>(Number));
  }
  // Copies the array's memory as it is, which matches the stored form on a little-endian host. The
  // range ends at data() + size(), giving 131070 bytes.
  Bytes Order(reinterpret_cast<const UINT8 *>(All.data()),
              reinterpret_cast<const UINT8 *>(All.data() + All.size()));
  PutGlobal(u"BootOrder", Order);
  PutGlobal(u"BootNext", Numbers({0xFFFF}));
  UINT16 Number = 0;
  EXPECT_EQ(AllocateOptionNumber(u"BootOrder", &Number), EFI_OUT_OF_RESOURCES);

  // AddBootEntry has to pass the allocation's failure on before it touches the order. The
  // comparison with the full original order below would show a number that was added or lost.
  BOOT_ENTRY Entry = MakeEntry(BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_BOOT, 1, u"New", PciPath(0x14, 0));
  EXPECT_EQ(AddBootEntry(&Entry), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Global(u"BootOrder"), Order);
  FreeBootEntry(&Entry);
}

// --- appending and removing --------------------------------------------------

TEST_F(BootOrderTest, AppendCreatesExtendsAndRefusesDuplicates) {
  // The two bytes of 0x0102 differ, so a swapped byte order would show up in the stored data.
  ASSERT_EQ(AppendOptionNumber(u"BootOrder", 0x0102), EFI_SUCCESS);
  EXPECT_EQ(Global(u"BootOrder"), (Bytes{0x02, 0x01}));
  // 7 is non-volatile, boot service access and runtime access together (1 + 2 + 4), the attributes
  // that a newly created order must get.
  EXPECT_EQ(Variables().Find(u"BootOrder", gEfiGlobalVariableGuid)->Attributes, 7u);
  ASSERT_EQ(AppendOptionNumber(u"BootOrder", 0x0003), EFI_SUCCESS);
  EXPECT_EQ(Global(u"BootOrder"), (Bytes{0x02, 0x01, 0x03, 0x00}));

  // A duplicate must not even cause a rewrite of the same data, so the write count is compared and
  // not the contents.
  uint64_t Writes = Variables().NonVolatileWritesOf(u"BootOrder");
  EXPECT_EQ(AppendOptionNumber(u"BootOrder", 0x0102), EFI_ALREADY_STARTED);
  EXPECT_EQ(Variables().NonVolatileWritesOf(u"BootOrder"), Writes);
}

TEST_F(BootOrderTest, AppendToAnOddSizedOrderKeepsWholeNumbers) {
  // Were the stray 0x7F kept, the new number would start at an odd offset and the bytes 7F 04
  // would read as option 0x047F. The append therefore has to start at the last whole number, at
  // offset 2.
  PutGlobal(u"DriverOrder", Bytes{0x01, 0x00, 0x7F});
  ASSERT_EQ(AppendOptionNumber(u"DriverOrder", 0x0004), EFI_SUCCESS);
  EXPECT_EQ(Global(u"DriverOrder"), (Bytes{0x01, 0x00, 0x04, 0x00}));
}

TEST_F(BootOrderTest, AppendReportsAWriteFailure) {
  Variables().FailSet(u"BootOrder", EFI_WRITE_PROTECTED);
  EXPECT_EQ(AppendOptionNumber(u"BootOrder", 1), EFI_WRITE_PROTECTED);
}

TEST_F(BootOrderTest, RemoveTakesOnlyTheFirstOccurrence) {
  // Number 2 is listed twice. The later copy stays and the others keep their relative order.
  PutGlobal(u"BootOrder", Numbers({4, 2, 7, 2}));
  ASSERT_EQ(RemoveOptionNumber(u"BootOrder", 2), EFI_SUCCESS);
  EXPECT_EQ(Global(u"BootOrder"), Numbers({4, 7, 2}));
}

TEST_F(BootOrderTest, RemovingTheLastNumberDeletesTheOrder) {
  // An order without numbers is expected to be absent, not stored with no data.
  PutGlobal(u"BootOrder", Numbers({4}));
  ASSERT_EQ(RemoveOptionNumber(u"BootOrder", 4), EFI_SUCCESS);
  EXPECT_FALSE(Variables().Exists(u"BootOrder", gEfiGlobalVariableGuid));
}

TEST_F(BootOrderTest, RemoveFromAnOddSizedOrderDropsTheStrayByte) {
  // Seven bytes hold three whole numbers and one stray byte. Taking out the first number leaves
  // four bytes, so the write also puts the size right.
  PutGlobal(u"BootOrder", Bytes{0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x7F});
  ASSERT_EQ(RemoveOptionNumber(u"BootOrder", 1), EFI_SUCCESS);
  EXPECT_EQ(Global(u"BootOrder"), Numbers({2, 3}));
}

TEST_F(BootOrderTest, RemovingAnUnlistedNumberWritesNothing) {
  PutGlobal(u"BootOrder", Numbers({1, 2}));
  // The platform list does hold 3, but BootOrder doesn't. The platform list is edited just when
  // the number was found in the order variable, so this call must leave both alone.
  PutPlatformList(PlatformList(2, {1, 2}, {1, 3}, {1, 1}));
  EXPECT_EQ(RemoveOptionNumber(u"BootOrder", 3), EFI_NOT_FOUND);
  EXPECT_EQ(RemoveOptionNumber(u"DriverOrder", 3), EFI_NOT_FOUND);
  EXPECT_EQ(Variables().NonVolatileWrites(), 0u);
}

TEST_F(BootOrderTest, RemoveReportsTheOrderWrite) {
  // The status of the failed write must reach the caller, since the number is then still listed.
  PutGlobal(u"BootOrder", Numbers({1, 2}));
  Variables().FailSet(u"BootOrder", EFI_DEVICE_ERROR);
  EXPECT_EQ(RemoveOptionNumber(u"BootOrder", 1), EFI_DEVICE_ERROR);
}

TEST_F(BootOrderTest, RemoveFromOptionOrderPicksTheListByKind) {
  PutGlobal(u"BootOrder", Numbers({5}));
  PutGlobal(u"DriverOrder", Numbers({5}));
  // Cut to 16 bits, 0x10000 would become option 0. The call must refuse it as a bad parameter and
  // not search for the shortened number.
  EXPECT_EQ(RemoveFromOptionOrder(0x10000, BOOT_ENTRY_KIND_BOOT), EFI_INVALID_PARAMETER);
  // Both orders hold 5, so a call that picked the wrong one would be seen in the check that
  // follows.
  ASSERT_EQ(RemoveFromOptionOrder(5, BOOT_ENTRY_KIND_DRIVER), EFI_SUCCESS);
  EXPECT_FALSE(Variables().Exists(u"DriverOrder", gEfiGlobalVariableGuid));
  EXPECT_EQ(Global(u"BootOrder"), Numbers({5}));
  ASSERT_EQ(RemoveFromOptionOrder(5, BOOT_ENTRY_KIND_BOOT), EFI_SUCCESS);
  EXPECT_FALSE(Variables().Exists(u"BootOrder", gEfiGlobalVariableGuid));
}

// --- the platform list -------------------------------------------------------

struct PlatformListCase {
  const char *Name;
  const char16_t *OrderName;
  Bytes Before;
  // The number to take out, not an index. Order holds positions counted from 1, so the entry in
  // slot 0 appears there as 1.
  UINT16 Removed;
  std::optional<Bytes> After;  // nullopt: not written
};
void PrintTo(const PlatformListCase &Case, std::ostream *Out) { *Out << Case.Name; }

class PlatformListTest : public BootOrderTest, public ::testing::WithParamInterface<PlatformListCase> {};

TEST_P(PlatformListTest, LosesTheRemovedNumber) {
  const PlatformListCase &Case = GetParam();
  // The second number, 0x0042, keeps the order from becoming empty, so each row tests an order
  // that is rewritten and not one that is deleted.
  PutGlobal(Case.OrderName, Numbers({Case.Removed, 0x0042}));
  PutPlatformList(Case.Before);

  // Removal succeeds in each row, even where the platform list is malformed or lacks the number:
  // the state of that list doesn't decide the result.
  ASSERT_EQ(RemoveOptionNumber(Case.OrderName, Case.Removed), EFI_SUCCESS);
  EXPECT_EQ(Global(Case.OrderName), Numbers({0x0042}));
  if (Case.After) {
    EXPECT_EQ(PlatformListStored(), *Case.After);
    EXPECT_EQ(Variables().Find(u"QV_UefiBootOrder", gPlatformVendorGuid)->Attributes, 7u);
  } else {
    EXPECT_EQ(PlatformListStored(), Case.Before);
    EXPECT_EQ(PlatformListWrites(), 0u);
  }
}

// The list shortened to its first Size bytes.
Bytes Cut(Bytes Table, size_t Size) {
  Table.resize(Size);
  return Table;
}

// Entries 0..24 numbered 0x100 + i, each enabled, in reverse order.
Bytes FullList(UINT16 Count) {
  // Order runs 25, 24, ..., 1 while the numbers run 0x100 to 0x118. Count goes into the header
  // unchanged, so a caller can claim more entries than there are slots.
  std::vector<UINT8> Order;
  std::vector<UINT16> OptionNumbers;
  for (UINT8 Index = 0; Index < 25; Index++) {
    Order.push_back(static_cast<UINT8>(25 - Index));
    OptionNumbers.push_back(static_cast<UINT16>(0x100 + Index));
  }
  return PlatformList(Count, Order, OptionNumbers, std::vector<UINT8>(25, 1));
}

// FullList after removing entry 24 (position 25, first in Order).
Bytes FullListWithoutTheLast() {
  // Position 25 leaves the front of Order, so the rest move up one place to 24, 23, ..., 1 and a
  // zero fills the last place. No entry follows the removed one, so neither numbers nor enabled
  // bytes shift, and slot 24 keeps its old content.
  Bytes After = FullList(24);
  for (UINT8 Index = 0; Index < 24; Index++) {
    After[2 + Index] = static_cast<UINT8>(24 - Index);
  }
  After[2 + 24] = 0;
  return After;
}

// Removal makes three changes. In FirstOfThree, option 5 sits in slot 0, which is position 1.
// Order {3, 1, 2} loses the 1 and the higher positions drop by one, giving {2, 1} and a zero. The
// numbers {5, 7, 9} close up to {7, 9, 9}, the enabled bytes {1, 0, 1} to {0, 1, 1}, and Count
// falls to 2. Without the renumbering, Order would point at the wrong slots.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlatformListTest,
    ::testing::Values(
        // Entry 0 of three leaves; the slots past the new Count keep what
        // they held.
        PlatformListCase{"FirstOfThree", u"BootOrder", PlatformList(3, {3, 1, 2}, {5, 7, 9}, {1, 0, 1}), 5,
                         PlatformList(2, {2, 1, 0}, {7, 9, 9}, {0, 1, 1})},
        PlatformListCase{"MiddleOfThree", u"BootOrder", PlatformList(3, {2, 3, 1}, {5, 7, 9}, {1, 0, 1}), 7,
                         PlatformList(2, {2, 1, 0}, {5, 9, 9}, {1, 1, 1})},
        PlatformListCase{"OnlyEntry", u"BootOrder", PlatformList(1, {1}, {5}, {1}), 5,
                         PlatformList(0, {0}, {5}, {1})},
        // Removal from DriverOrder edits the same list.
        PlatformListCase{"FromDriverOrder", u"DriverOrder", PlatformList(2, {1, 2}, {5, 6}, {1, 1}), 5,
                         PlatformList(1, {1, 0}, {6, 6}, {1, 1})},
        PlatformListCase{"CountZero", u"BootOrder", PlatformList(0, {}, {5}, {1}), 5, std::nullopt},
        // Listed beyond Count: not an entry.
        PlatformListCase{"NumberPastCount", u"BootOrder", PlatformList(1, {1}, {6, 5}, {1, 1}), 5, std::nullopt},
        PlatformListCase{"NotListed", u"BootOrder", PlatformList(2, {1, 2}, {6, 7}, {1, 1}), 5, std::nullopt},
        PlatformListCase{"LargerThan104Bytes", u"BootOrder", PlatformList(1, {1}, {5}, {1}) + Bytes{0}, 5,
                         std::nullopt},
        // A short list: entries whose bytes were all read are edited, and
        // exactly the bytes read are written back.
        PlatformListCase{"ShortList", u"BootOrder", Cut(PlatformList(2, {2, 1}, {5, 6}, {1, 0}), 81), 5,
                         Cut(PlatformList(1, {1, 0}, {6, 6}, {0, 0}), 81)},
        PlatformListCase{"ShortListWithoutTheEntry", u"BootOrder", Cut(PlatformList(2, {2, 1}, {6, 5}, {1, 0}), 80),
                         5, std::nullopt},
        PlatformListCase{"TooShortForACount", u"BootOrder", Bytes{0x01}, 5, std::nullopt},
        // Count past the 25 slots: the 25 slots are the entries.
        // Count past the 25 slots: the 25 slots are the entries. Removing
        // the last one takes position 25 out of Order.
        PlatformListCase{"CountPast25", u"BootOrder", FullList(300), 0x100 + 24, FullListWithoutTheLast()},
        // Read past slot 25, bytes 77..78 (ListEnabled 1, Reserved 0) would
        // look like option 1.
        PlatformListCase{"CountPast25StopsAtTheSlots", u"BootOrder", FullList(300), 0x0001, std::nullopt}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(BootOrderTest, TheLegacyListIsEditedTheSameWay) {
  // Calls the list edit directly by variable name, with no order variable involved. Option 7 is at
  // position 2, so Order {2, 3, 1} becomes {2, 1, 0} and the enabled bytes {1, 1, 0} become {1, 0,
  // 0}.
  PutVariable(u"QV_LegacyBootOrder", gPlatformVendorGuid, PlatformList(3, {2, 3, 1}, {5, 7, 9}, {1, 1, 0}));
  RemoveFromPlatformBootOrder(u"QV_LegacyBootOrder", 7);
  EXPECT_EQ(Stored(u"QV_LegacyBootOrder", gPlatformVendorGuid), PlatformList(2, {2, 1, 0}, {5, 9, 9}, {1, 0, 0}));
}

// The one count of a stored platform list's entries, which every reader of
// QV_UefiBootOrder and QV_LegacyBootOrder uses: no more than its Count, no
// more than the 25 slots, and only entries whose option number and enabled
// byte were both stored.
TEST(PlatformBootOrderEntryCount, CountsOnlyTheEntriesTheStoredBytesHold) {
  // The enabled bytes start at 79, so 81 stored bytes hold two of them and cap a Count of 3 at 2.
  // Cut to 31 bytes, the table still has two whole option numbers but no enabled byte, so it has
  // no entries. With 106 bytes and a Count of 26, the 25 slots are the limit.
  const struct {
    const char *Name;
    Bytes Table;
    UINTN Expected;
  } Rows[] = {
      {"whole table", PlatformList(3, {1, 2, 3}, {5, 6, 7}, {1, 1, 1}), 3},
      {"count zero", PlatformList(0, {}, {5}, {1}), 0},
      {"count past the 25 slots", FullList(300), 25},
      {"count past the slots, bytes past the layout", FullList(26) + Bytes{1, 1}, 25},
      {"cut after two enabled bytes", Cut(PlatformList(3, {1, 2, 3}, {5, 6, 7}, {1, 1, 1}), 81), 2},
      {"cut before the first enabled byte", Cut(PlatformList(3, {1, 2, 3}, {5, 6, 7}, {1, 1, 1}), 79), 0},
      {"cut inside the option numbers", Cut(PlatformList(3, {1, 2, 3}, {5, 6, 7}, {1, 1, 1}), 31), 0},
      {"one byte", Bytes{0x03}, 0},
  };
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    Bytes Table(Row.Table);  // exactly its size: a read past it fails under the sanitizers
    EXPECT_EQ(PlatformBootOrderEntryCount(Table.data(), Table.size()), Row.Expected);
  }
  // A null table counts as empty whatever size comes with it.
  EXPECT_EQ(PlatformBootOrderEntryCount(nullptr, 104), 0u);
}

TEST_F(BootOrderTest, AbsentPlatformListLeavesRemovalAlone) {
  // A machine without the list is a normal case: removal neither fails nor creates the variable.
  PutGlobal(u"BootOrder", Numbers({1, 2}));
  ASSERT_EQ(RemoveOptionNumber(u"BootOrder", 1), EFI_SUCCESS);
  EXPECT_EQ(Global(u"BootOrder"), Numbers({2}));
  EXPECT_FALSE(Variables().Exists(u"QV_UefiBootOrder", gPlatformVendorGuid));
}

// --- adding ------------------------------------------------------------------

TEST_F(BootOrderTest, AddNumbersAppendsAndWritesTheOption) {
  // 0, 1 and 3 are taken by BootOrder and 2 by BootNext, so the new option becomes 4.
  PutGlobal(u"BootOrder", Numbers({0, 1, 3}));
  PutGlobal(u"BootNext", Numbers({2}));
  BOOT_ENTRY Entry = MakeEntry(BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_BOOT, 1, u"Disk 4", PciPath(0x17, 4));

  ASSERT_EQ(AddBootEntry(&Entry), EFI_SUCCESS);
  // The chosen number is written back into the caller's entry, which had none before the call.
  EXPECT_EQ(Entry.Number, 4u);
  EXPECT_EQ(Global(u"BootOrder"), Numbers({0, 1, 3, 4}));
  // The stored image goes on for eight more bytes after the end of the device path, which
  // StoredOption doesn't have.
  Bytes Expected = StoredOption(4) + Bytes{0x00, 0x00, 0x00, 0x00, 0x49, 0x53, 0x56, 0x51};
  EXPECT_EQ(Global(u"Boot0004"), Expected);
  FreeBootEntry(&Entry);
}

TEST_F(BootOrderTest, AddKeepsAnAssignedNumberAndUsesDriverOrderForDrivers) {
  // A number that is already set is used as it is, though 0 is free. The variable name is formed
  // with four uppercase hex digits.
  BOOT_ENTRY Entry = MakeEntry(0x00AB, BOOT_ENTRY_KIND_DRIVER, 1, u"Drv", PciPath(0x02, 0));
  ASSERT_EQ(AddBootEntry(&Entry), EFI_SUCCESS);
  EXPECT_EQ(Global(u"DriverOrder"), Numbers({0x00AB}));
  EXPECT_TRUE(Variables().Exists(u"Driver00AB", gEfiGlobalVariableGuid));
  EXPECT_FALSE(Variables().Exists(u"BootOrder", gEfiGlobalVariableGuid));
  FreeBootEntry(&Entry);
}

TEST_F(BootOrderTest, AddRefusesWhatCannotBeStored) {
  PutGlobal(u"BootOrder", Numbers({1}));
  BOOT_ENTRY Entry = MakeEntry(1, BOOT_ENTRY_KIND_BOOT, 1, u"Disk 1", PciPath(0x17, 1));
  EXPECT_EQ(AddBootEntry(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AddBootEntry(&Entry), EFI_ALREADY_STARTED);
  // Cut to 16 bits, 0x10001 would be 1, which is listed and would give EFI_ALREADY_STARTED. The
  // different status shows that the range is checked on the full value.
  Entry.Number = 0x10001;
  EXPECT_EQ(AddBootEntry(&Entry), EFI_INVALID_PARAMETER);
  // Refusal has to come before the first write, so that neither the order nor the option is half
  // changed.
  EXPECT_EQ(Variables().NonVolatileWrites(), 0u);
  FreeBootEntry(&Entry);
}

TEST_F(BootOrderTest, AddUndoesTheOrderWhenTheOptionCannotBeWritten) {
  PutGlobal(u"BootOrder", Numbers({0, 1}));
  PutPlatformList(PlatformList(1, {1}, {0}, {1}));
  // 0 and 1 are taken, so the entry gets number 2 and this is the variable its image would go to.
  // Failing that write leaves a number in BootOrder without an option, which AddBootEntry must
  // take out again.
  Variables().FailSet(u"Boot0002", EFI_OUT_OF_RESOURCES);
  BOOT_ENTRY Entry = MakeEntry(BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_BOOT, 1, u"Disk 2", PciPath(0x17, 2));

  // The caller gets the status of the failed option write, not the result of the undo that follows
  // it.
  EXPECT_EQ(AddBootEntry(&Entry), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Global(u"BootOrder"), Numbers({0, 1}));
  EXPECT_FALSE(Variables().Exists(u"Boot0002", gEfiGlobalVariableGuid));
  // The platform list holds option 0 but not 2, so undoing the addition has nothing to change
  // there.
  EXPECT_EQ(PlatformListWrites(), 0u);
  FreeBootEntry(&Entry);
}

TEST_F(BootOrderTest, AddUndoesDriverOrderWhenTheDriverOptionCannotBeWritten) {
  PutGlobal(u"DriverOrder", Numbers({0}));
  Variables().FailSet(u"Driver0001", EFI_DEVICE_ERROR);
  BOOT_ENTRY Entry = MakeEntry(BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_DRIVER, 1, u"Drv", PciPath(0x02, 0));

  EXPECT_EQ(AddBootEntry(&Entry), EFI_DEVICE_ERROR);
  EXPECT_EQ(Global(u"DriverOrder"), Numbers({0}));
  EXPECT_FALSE(Variables().Exists(u"Driver0001", gEfiGlobalVariableGuid));
  FreeBootEntry(&Entry);
}

// Every allocation failing in turn: either the option is stored and listed,
// or nothing changed.
TEST(BootOrderAllocationTest, AddStoresAllOrNothing) {
  // Kept outside the lambda because each round's entry points into it.
  const Bytes Path = PciPath(0x17, 2);
  uint64_t Allocations = sim::ForEachFailingAllocation([&](sim::Machine &Machine) {
    Machine.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, Numbers({0, 1}));
    Machine.Boot();
    UseMachine(Machine);
    // The record points at test data: AddBootEntry frees nothing of it.
    BOOT_ENTRY Entry{};
    Entry.Number = BOOT_ENTRY_NUMBER_NONE;
    Entry.Attributes = LOAD_OPTION_ACTIVE;
    Entry.Description = const_cast<CHAR16 *>(u"Disk 2");
    Entry.DevicePath = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(AsPath(Path));

    EFI_STATUS Status = AddBootEntry(&Entry);
    // Both results are read straight from the simulated store, so the check doesn't depend on the
    // code under test.
    auto Order = Machine.Variables().Find(u"BootOrder", gEfiGlobalVariableGuid);
    bool Stored = Machine.Variables().Exists(u"Boot0002", gEfiGlobalVariableGuid);
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ(Order->Data, Numbers({0, 1, 2}));
      EXPECT_TRUE(Stored);
    } else {
      EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
      EXPECT_EQ(Order->Data, Numbers({0, 1}));
      EXPECT_FALSE(Stored);
    }
  });
  // Guards against a run that passes because it met hardly any allocations.
  EXPECT_GE(Allocations, 4u);
}

// --- loading -----------------------------------------------------------------

struct Loaded {
  UINTN Number;
  BOOLEAN Marked;
  // The defaulted comparison lets the tests compare whole vectors, so order, duplicates and marks
  // are all checked at once.
  bool operator==(const Loaded &) const = default;
};

class LoadBootOptionsTest : public BootOrderTest {
 protected:
  std::vector<Loaded> Load() {
    // Starts with a wrong value, so LoadBootOptions has to set the count even when it returns no
    // array. If it didn't, the loop below would read through a null pointer.
    UINTN Count = 99;
    BOOT_ENTRY *Options = LoadBootOptions(&Count);
    std::vector<Loaded> Result;
    for (UINTN Index = 0; Index < Count; Index++) {
      Result.push_back({Options[Index].Number, Options[Index].BootNextMark});
    }
    // Callers may test either the pointer or the count: an empty result is a null array, not an
    // allocated one of length zero.
    EXPECT_EQ(Options == nullptr, Count == 0);
    FreeBootEntryArray(Options, Count);
    return Result;
  }
};

TEST_F(LoadBootOptionsTest, BootNextComesFirstAndIsMarkedWhereverItAppears) {
  // Option 2 is loaded twice, once for BootNext and once at its place in BootOrder, so three
  // listed options give four entries. Code that uses the array can't take its numbers to be
  // unique.
  PutOptions({1, 2, 3});
  PutGlobal(u"BootOrder", Numbers({1, 2, 3}));
  PutGlobal(u"BootNext", Numbers({2}));
  EXPECT_EQ(Load(), (std::vector<Loaded>{{2, TRUE}, {1, FALSE}, {2, TRUE}, {3, FALSE}}));
}

TEST_F(LoadBootOptionsTest, BootNextAloneLoadsOneMarkedOption) {
  PutOptions({4});
  PutGlobal(u"BootNext", Numbers({4}));
  EXPECT_EQ(Load(), (std::vector<Loaded>{{4, TRUE}}));
}

TEST_F(LoadBootOptionsTest, NothingToLoad) {
  EXPECT_EQ(Load(), std::vector<Loaded>{});
  PutGlobal(u"BootOrder", Bytes{0x01});  // no whole number
  EXPECT_EQ(Load(), std::vector<Loaded>{});
}

TEST_F(LoadBootOptionsTest, BrokenOptionsLeaveBootOrderAndThePlatformList) {
  PutOptions({1, 4});
  // The path list length at offset 4 is zero and the description is empty, so there is no device
  // path to boot from.
  PutGlobal(u"Boot0002", Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // invalid
  PutGlobal(u"BootOrder", Numbers({1, 2, 3, 4}));                                   // Boot0003 absent
  PutGlobal(u"BootNext", Numbers({5}));                                             // Boot0005 absent
  // Options 2 and 3 are dropped from this list too. Removing 2 gives Order {1, 2, 0} with numbers
  // {4, 3, 3}. Removing 3, now at position 2, gives {1, 0, 0} with the numbers unchanged and a
  // Count of 1.
  PutPlatformList(PlatformList(3, {1, 2, 3}, {2, 4, 3}, {1, 1, 1}));

  EXPECT_EQ(Load(), (std::vector<Loaded>{{1, FALSE}, {4, FALSE}}));
  EXPECT_EQ(Global(u"BootOrder"), Numbers({1, 4}));
  EXPECT_EQ(PlatformListStored(), PlatformList(1, {1, 0, 0}, {4, 3, 3}, {1, 1, 1}));
  // A BootNext whose option can't be read adds no entry, but the variable itself is left as it
  // was.
  EXPECT_EQ(Global(u"BootNext"), Numbers({5}));
}

TEST_F(LoadBootOptionsTest, NoOptionReadableGivesNothing) {
  // Boot0007 isn't stored, so its number is dropped. It was the only one, so BootOrder itself goes
  // away.
  PutGlobal(u"BootOrder", Numbers({7}));
  EXPECT_EQ(Load(), std::vector<Loaded>{});
  EXPECT_FALSE(Variables().Exists(u"BootOrder", gEfiGlobalVariableGuid));
}

// A store that fails to read an option says nothing about it: with each
// read of the loading failing in turn, the option keeps its place in
// BootOrder, and its read reports the device error rather than absence.
TEST(BootOrderDeviceErrorTest, AnOptionTheStoreFailsToReadKeepsItsPlace) {
  // Has no upper bound of its own: it ends at the break, once loading makes fewer reads than the
  // one set to fail. Each round builds a new machine, so no failure carries over into the next.
  for (uint64_t Failing = 1;; Failing++) {
    SCOPED_TRACE("GetVariable #" + std::to_string(Failing) + " failing");
    sim::Machine Machine;
    for (UINT8 N : {1, 2}) {
      CHAR16 Name[LOAD_OPTION_NAME_LENGTH];
      FormatLoadOptionName(Name, BOOT_ENTRY_KIND_BOOT, N);
      Machine.Variables().Put(Name, gEfiGlobalVariableGuid, 7, StoredOption(N));
    }
    Machine.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, Numbers({1, 2}));
    Machine.Boot();
    UseMachine(Machine);
    // Booting may already have read variables, so the call to fail is counted from here: Before +
    // 1 is the first read of the loading.
    uint64_t Before = Machine.Trace().Count("GetVariable");
    Machine.FailCall("GetVariable", Before + Failing, EFI_DEVICE_ERROR);
    UINTN Count = 0;
    BOOT_ENTRY *Options = LoadBootOptions(&Count);
    FreeBootEntryArray(Options, Count);
    EXPECT_EQ(Machine.Variables().Find(u"BootOrder", gEfiGlobalVariableGuid)->Data, Numbers({1, 2}));
    EXPECT_TRUE(sim::ExpectNoLeaks(Machine));
    // The chosen call was not reached, so the reads of a whole load have each failed once.
    if (Machine.Trace().Count("GetVariable") < Before + Failing) {
      break;
    }
  }
  sim::Machine Machine;
  Machine.Variables().Put(u"Boot0001", gEfiGlobalVariableGuid, 7, StoredOption(1));
  Machine.Boot();
  UseMachine(Machine);
  // Just the next read fails. The second call below then reaches the store and finds Boot0002
  // really absent, which sets the two statuses side by side.
  Machine.FailCall("GetVariable", Machine.Trace().Count("GetVariable") + 1, EFI_DEVICE_ERROR);
  BOOT_ENTRY Entry = {};
  EXPECT_EQ(ReadBootOptionByNumber(1, &Entry), EFI_DEVICE_ERROR);
  EXPECT_EQ(ReadBootOptionByNumber(2, &Entry), EFI_NOT_FOUND);
}

// Running out of memory is no reason to drop an option: BootOrder stays as
// it is whichever allocation fails.
TEST(BootOrderAllocationTest, LoadingNeverDropsAnOptionForLackOfMemory) {
  uint64_t Allocations = sim::ForEachFailingAllocation([](sim::Machine &Machine) {
    for (UINT8 N : {1, 2}) {
      CHAR16 Name[LOAD_OPTION_NAME_LENGTH];
      FormatLoadOptionName(Name, BOOT_ENTRY_KIND_BOOT, N);
      Machine.Variables().Put(Name, gEfiGlobalVariableGuid, 7, StoredOption(N));
    }
    Machine.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, Numbers({1, 2}));
    Machine.Variables().Put(u"BootNext", gEfiGlobalVariableGuid, 7, Numbers({2}));
    Machine.Boot();
    UseMachine(Machine);

    // Memory may run out part way, so a shorter array or none is accepted. At most there are three
    // entries: one for BootNext and two from BootOrder.
    UINTN Count = 99;
    BOOT_ENTRY *Options = LoadBootOptions(&Count);
    EXPECT_EQ(Options == nullptr, Count == 0);
    EXPECT_LE(Count, 3u);
    FreeBootEntryArray(Options, Count);
    // Dropping a number is permanent, so it may follow from a broken or missing option but not
    // from a failed allocation.
    EXPECT_EQ(Machine.Variables().Find(u"BootOrder", gEfiGlobalVariableGuid)->Data, Numbers({1, 2}));
  });
  EXPECT_GE(Allocations, 8u);
}

// --- finding an entry's number -----------------------------------------------

TEST_F(LoadBootOptionsTest, FindBootEntryNumber) {
  PutOptions({1, 2});
  PutGlobal(u"BootOrder", Numbers({1, 2}));
  // The entry's number is just a first guess: it counts when the option stored under it matches
  // the entry. Otherwise the loaded options are searched by content. So number 1 with the data of
  // Disk 2 gives 2, and Disk 3, which is stored nowhere, gives BOOT_ENTRY_NUMBER_NONE.
  auto NumberOf = [&](UINTN Number, UINT8 Disk, const char16_t *Description) {
    BOOT_ENTRY Entry = MakeEntry(Number, BOOT_ENTRY_KIND_BOOT, 0, Description, PciPath(0x17, Disk));
    UINTN Found = FindBootEntryNumber(&Entry);
    FreeBootEntry(&Entry);
    return Found;
  };
  EXPECT_EQ(NumberOf(2, 2, u"Disk 2"), 2u);                       // its own variable
  EXPECT_EQ(NumberOf(BOOT_ENTRY_NUMBER_NONE, 2, u"Disk 2"), 2u);  // found by loading
  EXPECT_EQ(NumberOf(1, 2, u"Disk 2"), 2u);                       // a stale number
  EXPECT_EQ(NumberOf(9, 1, u"Disk 1"), 1u);                       // no Boot0009
  EXPECT_EQ(NumberOf(1, 3, u"Disk 3"), BOOT_ENTRY_NUMBER_NONE);
  EXPECT_EQ(FindBootEntryNumber(nullptr), BOOT_ENTRY_NUMBER_NONE);
}

// --- arrays and backups ------------------------------------------------------

TEST_F(BootOrderTest, RemoveEntryAtClosesTheGap) {
  BOOT_ENTRY *Array = nullptr;
  UINTN Count = 0;
  for (UINT8 N = 0; N < 3; N++) {
    // Takes both addresses because the call adds a slot and updates the count, and the array may
    // move. A pointer to a slot must not be kept across it.
    ASSERT_EQ(AppendBootEntrySlot(&Array, &Count), EFI_SUCCESS);
    Array[N] = MakeEntry(N, BOOT_ENTRY_KIND_BOOT, 0, u"X", PciPath(0x17, N));
  }
  // Valid indexes run from 0 to Count - 1, so with three entries index 3 is already out of range.
  EXPECT_EQ(RemoveEntryAt(Array, Count, 3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RemoveEntryAt(nullptr, Count, 0), EFI_INVALID_PARAMETER);
  ASSERT_EQ(RemoveEntryAt(Array, Count, 1), EFI_SUCCESS);
  // RemoveEntryAt gets the count by value, so the caller has to reduce its own copy.
  Count--;
  EXPECT_EQ(Array[0].Number, 0u);
  EXPECT_EQ(Array[1].Number, 2u);
  EXPECT_EQ(PathBytes(Array[1].DevicePath), PciPath(0x17, 2));
  // The slot left behind holds nothing: freeing with the old count frees
  // no block twice.
  EXPECT_EQ(Array[2].Description, nullptr);
  EXPECT_EQ(Array[2].DevicePath, nullptr);
  FreeBootEntryArray(Array, Count + 1);
}

TEST_F(BootOrderTest, BackupCopiesTheImageUnderTheVendorGuid) {
  PutOptions({0xA});
  ASSERT_EQ(BackupBootOption(0xA, 0x1234), EFI_SUCCESS);
  // A backup's name has eight hex digits where an option's has four. The target number is also
  // independent of the source: Boot000A is saved here as 0x1234.
  auto Backup = Variables().Find(u"Boot00001234", gPlatformVendorGuid);
  ASSERT_TRUE(Backup.has_value());
  EXPECT_EQ(Backup->Data, StoredOption(0xA));
  EXPECT_EQ(Backup->Attributes, 7u);

  // A missing source and a failed write give different statuses, so a caller can tell that there
  // was nothing to copy.
  EXPECT_EQ(BackupBootOption(0xB, 0xB), EFI_NOT_FOUND);
  Variables().FailSet(u"Boot0000000A", EFI_WRITE_PROTECTED);
  EXPECT_EQ(BackupBootOption(0xA, 0xA), EFI_WRITE_PROTECTED);
}

TEST_F(BootOrderTest, ABackupReadsAsItsOptionAndIsGoneOnceRestored) {
  PutVariable(u"Boot00001234", gPlatformVendorGuid, StoredOption(0xA));
  BOOT_ENTRY Entry;
  ASSERT_EQ(ReadOptionBackup(0x1234, &Entry), EFI_SUCCESS);
  // The number comes from the backup that was asked for, as the stored image holds none.
  EXPECT_EQ(Entry.Number, 0x1234u);
  FreeBootEntry(&Entry);

  // The last argument limits the failure to one write, so the second restore below can succeed
  // without resetting anything.
  Variables().FailSet(u"Boot1234", EFI_WRITE_PROTECTED, 1);
  EXPECT_EQ(RestoreOptionFromBackup(0x1234), EFI_WRITE_PROTECTED);
  EXPECT_TRUE(Variables().Exists(u"Boot00001234", gPlatformVendorGuid)) << "kept while the option is not back";

  // The option must be written before its backup is deleted. In the opposite order, a failed write
  // would lose the last copy.
  ASSERT_EQ(RestoreOptionFromBackup(0x1234), EFI_SUCCESS);
  EXPECT_EQ(Global(u"Boot1234"), StoredOption(0xA));
  EXPECT_FALSE(Variables().Exists(u"Boot00001234", gPlatformVendorGuid));
}

}  // namespace

// The BOOT_ENTRY record and its Boot####/Driver#### variable image: what is
// stored byte for byte, what reads back, what is refused, and how records
// compare.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/BootOptionFixture.h"

namespace {

using sim::Bytes;

// Pins down how a BOOT_ENTRY turns into a variable image and back, using simulated variable
// services and a pool whose allocations can be made to fail. Tests build a record with MakeEntry
// or store raw bytes with PutGlobal, run one read or write, then compare the stored bytes or the
// record's fields. The records sit on the stack or in an array but own pool copies of their
// description, path and optional data, so a filled record ends in FreeBootEntry. Later groups
// judge raw images with IsValidLoadOption and search record arrays with FindBootEntry.
class LoadOptionTest : public BootOptionFixture {};

// --- the stored image --------------------------------------------------------

TEST_F(LoadOptionTest, WritesTheImageWithItsTrailer) {
  // PciPath takes the device first and the function second, while the node stores them the other
  // way round: 0x1F, 0x02 ends up as the bytes 02 1F.
  BOOT_ENTRY Entry = MakeEntry(0x000A, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE, u"USB", PciPath(0x1F, 0x02),
                               Bytes{0xDE, 0xAD});
  // The two bits combine to 0x11, which the trailer stores little-endian as 11 00 00 00.
  Entry.PlatformFlags = BOOT_DEVICE_CLASS_FIXED | BOOT_FLAG_MANAGED;

  ASSERT_EQ(WriteBootEntry(&Entry), EFI_SUCCESS);

  auto Stored = Variables().Find(u"Boot000A", gEfiGlobalVariableGuid);
  ASSERT_TRUE(Stored.has_value());
  // 7 is non-volatile (1), boot service access (2) and runtime access (4). These are the
  // attributes of the variable, separate from the option's own Attributes in the first four bytes
  // of the image.
  EXPECT_EQ(Stored->Attributes, 7u);
  // FilePathListLength is 0x0A because the 6-byte PCI node and the 4-byte end node are both
  // counted. The description, the optional data and the 8-byte trailer are not part of it.
  EXPECT_EQ(Stored->Data, (Bytes{
                              0x01, 0x00, 0x00, 0x00,                          // Attributes: active
                              0x0A, 0x00,                                      // FilePathListLength
                              'U', 0x00, 'S', 0x00, 'B', 0x00, 0x00, 0x00,     // "USB"
                              0x01, 0x01, 0x06, 0x00, 0x02, 0x1F,              // Pci(0x1F,0x2)
                              0x7F, 0xFF, 0x04, 0x00,                          // end
                              0xDE, 0xAD,                                      // optional data
                              0x11, 0x00, 0x00, 0x00,                          // PlatformFlags
                              0x49, 0x53, 0x56, 0x51,                          // signature
                          }));
  FreeBootEntry(&Entry);
}

TEST_F(LoadOptionTest, NamesDriverOptionsAndWritesANullDescriptionAsEmpty) {
  BOOT_ENTRY Entry = MakeEntry(3, BOOT_ENTRY_KIND_DRIVER, 0, u"x", PciPath(0x01, 0x00));
  // The description is pool memory owned by the record, so it has to be released before the
  // pointer is cleared or it would leak.
  FreePool(Entry.Description);
  Entry.Description = nullptr;

  ASSERT_EQ(WriteBootEntry(&Entry), EFI_SUCCESS);

  auto Stored = Variables().Find(u"Driver0003", gEfiGlobalVariableGuid);
  ASSERT_TRUE(Stored.has_value());
  // The null description still takes two bytes, a lone terminator, so the path begins at offset 8.
  // With no optional data the trailer follows the end node directly.
  EXPECT_EQ(Stored->Data, (Bytes{0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,  // header, ""
                                 0x01, 0x01, 0x06, 0x00, 0x00, 0x01, 0x7F, 0xFF, 0x04, 0x00,  // path
                                 0x00, 0x00, 0x00, 0x00, 0x49, 0x53, 0x56, 0x51}));         // trailer
  EXPECT_FALSE(Variables().Exists(u"Boot0003", gEfiGlobalVariableGuid));
  FreeBootEntry(&Entry);
}

// One way to make a good record unwritable. Spoil is a plain function pointer, so the rows can
// only use lambdas that capture nothing.
struct UnwritableCase {
  const char *Name;
  void (*Spoil)(BOOT_ENTRY *Entry);
};
// googletest finds this overload by argument type and prints the row's name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const UnwritableCase &Case, std::ostream *Out) { *Out << Case.Name; }

class UnwritableEntryTest : public LoadOptionTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableEntryTest, IsRefusedAndNothingIsWritten) {
  BOOT_ENTRY Entry = MakeEntry(1, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE, u"Disk", PciPath(0x17, 0x00),
                               Bytes{0x01, 0x02});
  // Spoil may clear these pointers inside the record, so they are kept here for the clean-up.
  // FreeBootEntry on the spoiled record would no longer reach them.
  EFI_DEVICE_PATH_PROTOCOL *Path = Entry.DevicePath;
  UINT8 *Data = Entry.OptionalData;
  GetParam().Spoil(&Entry);

  // An EXPECT rather than an ASSERT, so that a failing row still reaches the three frees below.
  EXPECT_EQ(WriteBootEntry(&Entry), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Variables().All().empty());
  FreePool(Path);
  FreePool(Data);
  FreePool(Entry.Description);
}

// Each row breaks one thing in a record that would otherwise be written. In the malformed path,
// byte 8 is the low length byte of the end node: 6 bytes of PCI node plus 2. Changing it from 4 to
// 2 makes the node shorter than its own 4-byte header. The row without optional data keeps
// OptionalDataLength at 2, so pointer and length disagree.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnwritableEntryTest,
    ::testing::Values(
        UnwritableCase{"NullDevicePath", [](BOOT_ENTRY *E) { E->DevicePath = nullptr; }},
        UnwritableCase{"KindTwo", [](BOOT_ENTRY *E) { E->Kind = 2; }},
        // The end node is cut short: the path has no valid size.
        UnwritableCase{"MalformedDevicePath",
                       [](BOOT_ENTRY *E) { reinterpret_cast<UINT8 *>(E->DevicePath)[8] = 0x02; }},
        UnwritableCase{"OptionalDataMissingForItsLength", [](BOOT_ENTRY *E) { E->OptionalData = nullptr; }},
        UnwritableCase{"NoNumberAssigned", [](BOOT_ENTRY *E) { E->Number = BOOT_ENTRY_NUMBER_NONE; }}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The 16-bit FilePathListLength cannot hold a path of 64 KiB, even where
// the variable services would take an image that large.
TEST_F(LoadOptionTest, PathOfSixtyFourKibIsRefused) {
  // The limits are raised well above 64 KiB so that a refusal can only come from the path length
  // and not from a full variable store.
  Variables().SetCapacity(1 << 20, 1 << 20, 1 << 18);
  // The node length is little-endian, 0xFFFC, the largest multiple of four that fits in 16 bits.
  // The resize below counts these four header bytes, and the end node then brings the path to
  // 0xFFFC + 4 = 0x10000, one more than the field can hold. Cut to 16 bits it would be stored as
  // 0.
  Bytes Long = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 0xFC, 0xFF};
  Long.resize(0xFFFC, 0x5A);
  Long.insert(Long.end(), {0x7F, 0xFF, 0x04, 0x00});
  BOOT_ENTRY Entry = MakeEntry(1, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE, u"Long", Long);

  EXPECT_EQ(WriteBootEntry(&Entry), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Variables().All().empty());
  FreeBootEntry(&Entry);
}

TEST_F(LoadOptionTest, FailedWriteReturnsItsStatusAndOnlyTheSignatureChanges) {
  BOOT_ENTRY Entry = MakeEntry(2, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE, u"Net", PciPath(0x19, 0x00));
  // Cleared so that the signature set by WriteBootEntry shows up as a change, even though the
  // write itself fails.
  Entry.Signature = 0;
  BOOT_ENTRY Before;
  // A raw byte copy, padding included, because the comparison at the end covers the whole struct
  // and not field by field.
  CopyMem(&Before, &Entry, sizeof(Entry));
  Variables().FailSet(u"Boot0002", EFI_WRITE_PROTECTED);

  EXPECT_EQ(WriteBootEntry(&Entry), EFI_WRITE_PROTECTED);

  EXPECT_FALSE(Variables().Exists(u"Boot0002", gEfiGlobalVariableGuid));
  EXPECT_EQ(Entry.Signature, BOOT_ENTRY_SIGNATURE);
  // Undoes the one permitted change. The byte comparison then proves that the number, the flags
  // and the three owned pointers are as they were, so the caller can still retry or free the
  // record.
  Entry.Signature = 0;
  EXPECT_EQ(CompareMem(&Before, &Entry, sizeof(Entry)), 0);
  FreeBootEntry(&Entry);
}

// --- reading -----------------------------------------------------------------

// "EFI" with Pci(0x1F,0x2) and two bytes of optional data, as a firmware
// without the platform trailer writes it.
const Bytes ForeignOption = {0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 'E',  0x00, 'F',  0x00, 'I',  0x00,
                             0x00, 0x00, 0x01, 0x01, 0x06, 0x00, 0x02, 0x1F, 0x7F, 0xFF, 0x04, 0x00,
                             0x55, 0xAA};

// The last bytes of the image are not the signature, so 55 AA stays optional data and the flags
// read as 0. Writing back adds four bytes of flags and four of signature, so an option merely read
// and rewritten no longer equals its old image.
TEST_F(LoadOptionTest, OptionWithoutTrailerReadsWithNoFlagsAndGrowsByEightBytesWhenWrittenBack) {
  PutGlobal(u"Boot0005", ForeignOption);
  BOOT_ENTRY Entry;

  ASSERT_EQ(ReadBootEntry(u"Boot0005", &Entry, &gEfiGlobalVariableGuid), EFI_SUCCESS);
  EXPECT_EQ(Entry.Number, 5u);
  EXPECT_EQ(Entry.Kind, BOOT_ENTRY_KIND_BOOT);
  EXPECT_EQ(Entry.Attributes, LOAD_OPTION_ACTIVE);
  EXPECT_EQ(std::u16string(Entry.Description), u"EFI");
  EXPECT_EQ(PathBytes(Entry.DevicePath), PciPath(0x1F, 0x02));
  EXPECT_EQ(Bytes(Entry.OptionalData, Entry.OptionalData + Entry.OptionalDataLength), (Bytes{0x55, 0xAA}));
  EXPECT_EQ(Entry.PlatformFlags, 0u);
  EXPECT_EQ(Entry.Signature, BOOT_ENTRY_SIGNATURE);

  ASSERT_EQ(WriteBootEntry(&Entry), EFI_SUCCESS);
  Bytes Grown = ForeignOption;
  Grown.insert(Grown.end(), {0x00, 0x00, 0x00, 0x00, 0x49, 0x53, 0x56, 0x51});
  EXPECT_EQ(Variables().Find(u"Boot0005", gEfiGlobalVariableGuid)->Data, Grown);
  FreeBootEntry(&Entry);
}

TEST_F(LoadOptionTest, TrailerIsTakenOffTheOptionalData) {
  Bytes Image = ForeignOption;
  // As a little-endian number the flags are 0x08000001. Ten bytes now follow the path: the last
  // eight are the trailer, and the two that remain are the optional data.
  Image.insert(Image.end(), {0x01, 0x00, 0x00, 0x08, 0x49, 0x53, 0x56, 0x51});  // blocked, managed
  PutGlobal(u"Boot0006", Image);
  BOOT_ENTRY Entry;

  ASSERT_EQ(ReadBootEntry(u"Boot0006", &Entry, &gEfiGlobalVariableGuid), EFI_SUCCESS);
  EXPECT_EQ(Entry.PlatformFlags, BOOT_FLAG_BLOCKED | BOOT_FLAG_MANAGED);
  EXPECT_EQ(Bytes(Entry.OptionalData, Entry.OptionalData + Entry.OptionalDataLength), (Bytes{0x55, 0xAA}));

  ASSERT_EQ(WriteBootEntry(&Entry), EFI_SUCCESS);
  // Writing back gives the same image, not one with a second trailer. This holds only because the
  // read took the trailer off the optional data.
  EXPECT_EQ(Variables().Find(u"Boot0006", gEfiGlobalVariableGuid)->Data, Image);
  FreeBootEntry(&Entry);
}

TEST_F(LoadOptionTest, OptionWithOnlyATrailerAfterThePathHasNoOptionalData) {
  // Drops the 55 AA, so the eight trailer bytes come straight after the end node.
  Bytes Image(ForeignOption.begin(), ForeignOption.end() - 2);
  Image.insert(Image.end(), {0x04, 0x00, 0x00, 0x00, 0x49, 0x53, 0x56, 0x51});
  PutGlobal(u"Boot0007", Image);
  BOOT_ENTRY Entry;

  ASSERT_EQ(ReadBootEntry(u"Boot0007", &Entry, &gEfiGlobalVariableGuid), EFI_SUCCESS);
  // No data means a null pointer together with length 0. InitializeBootEntry refuses a pointer and
  // a length that disagree, so the two have to change together.
  EXPECT_EQ(Entry.OptionalData, nullptr);
  EXPECT_EQ(Entry.OptionalDataLength, 0u);
  EXPECT_EQ(Entry.PlatformFlags, BOOT_FLAG_MERGED);
  FreeBootEntry(&Entry);
}

// A variable name with the kind and number that ReadBootEntry must derive from it. The image is
// the same for each row, so the name alone decides the result.
struct NameCase {
  const char16_t *Name;
  INT32 Kind;
  UINTN Number;
};
void PrintTo(const NameCase &Case, std::ostream *Out) { *Out << sim::Utf8(Case.Name); }

class OptionNameTest : public LoadOptionTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OptionNameTest, GivesKindAndNumber) {
  // Stored under the platform's own GUID, which shows that the name is parsed the same way outside
  // the global namespace.
  PutVariable(GetParam().Name, gPlatformVendorGuid, ForeignOption);
  BOOT_ENTRY Entry;

  ASSERT_EQ(ReadBootEntry(GetParam().Name, &Entry, &gPlatformVendorGuid), EFI_SUCCESS);
  EXPECT_EQ(Entry.Kind, GetParam().Kind);
  EXPECT_EQ(Entry.Number, GetParam().Number);
  FreeBootEntry(&Entry);
}

// A name starting with "Boot" has its digits at positions 4 to 7; the other names here count as
// drivers, with digits at 6 to 9. A character that is not an upper-case hex digit counts as 0 but
// keeps its place, so "Boot12" gives 1, 2, 0, 0, or 0x1200. Characters after the fourth digit are
// ignored, which is why a backup name yields the number of its original.
INSTANTIATE_TEST_SUITE_P(Rows, OptionNameTest,
                         ::testing::Values(NameCase{u"Boot000a", BOOT_ENTRY_KIND_BOOT, 0x0000},  // lower case is 0
                                           NameCase{u"Boot000A", BOOT_ENTRY_KIND_BOOT, 0x000A},
                                           NameCase{u"BootF00D", BOOT_ENTRY_KIND_BOOT, 0xF00D},
                                           NameCase{u"Driver0003", BOOT_ENTRY_KIND_DRIVER, 0x0003},
                                           NameCase{u"SysPrep0004", BOOT_ENTRY_KIND_DRIVER, 0x0000},  // digits 6..9: "p000"
                                           NameCase{u"Boot0001ABCD", BOOT_ENTRY_KIND_BOOT, 0x0001},  // backup
                                           // Short names: the missing digits count as 0.
                                           NameCase{u"Boot12", BOOT_ENTRY_KIND_BOOT, 0x1200},
                                           NameCase{u"X", BOOT_ENTRY_KIND_DRIVER, 0x0000}),
                         [](const auto &Info) { return sim::Utf8(Info.param.Name); });

TEST_F(LoadOptionTest, ReadFailures) {
  BOOT_ENTRY Entry;
  // A recognisable fill, so that the comparison at the end notices even a single byte written by
  // one of the failing reads.
  SetMem(&Entry, sizeof(Entry), 0x5A);
  BOOT_ENTRY Untouched;
  CopyMem(&Untouched, &Entry, sizeof(Entry));
  PutGlobal(u"Boot0001", ForeignOption);
  // FilePathListLength is 0 and the description is empty. The variable exists, so the read gets as
  // far as judging the image and reports an invalid parameter rather than not found.
  PutGlobal(u"Boot0002", Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // no path

  EXPECT_EQ(ReadBootEntry(u"Boot0001", &Entry, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadBootEntry(u"Boot0009", &Entry, &gEfiGlobalVariableGuid), EFI_NOT_FOUND);
  // The name exists, but under the other GUID. Both must match for the variable to be found.
  EXPECT_EQ(ReadBootEntry(u"Boot0001", &Entry, &gPlatformVendorGuid), EFI_NOT_FOUND);
  EXPECT_EQ(ReadBootEntry(u"Boot0002", &Entry, &gEfiGlobalVariableGuid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadBootEntry(u"Boot0001", nullptr, &gEfiGlobalVariableGuid), EFI_INVALID_PARAMETER);
  // One check after all five calls: a failed read leaves the caller's record as it was, with no
  // half-filled pointers to free.
  EXPECT_EQ(CompareMem(&Entry, &Untouched, sizeof(Entry)), 0);
}

TEST_F(LoadOptionTest, NamesUseAllFourHexDigitsOfTheNumber) {
  BOOT_ENTRY Entry = MakeEntry(0xBEEF, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE, u"Net", PciPath(0x19, 0x00));
  ASSERT_EQ(WriteBootEntry(&Entry), EFI_SUCCESS);
  EXPECT_TRUE(Variables().Exists(u"BootBEEF", gEfiGlobalVariableGuid));
  // This is the name that would result if the top digit were replaced by 0.
  EXPECT_FALSE(Variables().Exists(u"Boot0EEF", gEfiGlobalVariableGuid));
  FreeBootEntry(&Entry);
}

// A read that runs out of pool says so: callers keep an option they could
// not read for lack of memory.
TEST_F(LoadOptionTest, ReadWithoutPoolIsOutOfResources) {
  PutGlobal(u"Boot0001", ForeignOption);
  BOOT_ENTRY Entry;
  // Attempts are counted from the start of the simulation, so adding 1 picks the next allocation,
  // the first one made inside ReadBootEntry. It has to be armed after PutGlobal.
  Sim.Pool().FailAllocation(Sim.Pool().Attempts() + 1);
  EXPECT_EQ(ReadBootEntry(u"Boot0001", &Entry, &gEfiGlobalVariableGuid), EFI_OUT_OF_RESOURCES);
}

TEST_F(LoadOptionTest, ReadsOptionByTheLowSixteenBitsOfItsNumber) {
  PutGlobal(u"Boot000A", ForeignOption);
  BOOT_ENTRY Entry;

  // 0x1000A keeps only 0x000A, which both selects Boot000A and becomes the number in the record.
  // The higher bit is dropped without an error.
  ASSERT_EQ(ReadBootOptionByNumber(0x1000A, &Entry), EFI_SUCCESS);
  EXPECT_EQ(Entry.Number, 0x000Au);
  FreeBootEntry(&Entry);
  EXPECT_EQ(ReadBootOptionByNumber(0x000B, &Entry), EFI_NOT_FOUND);
}

// --- validity ----------------------------------------------------------------

struct ValidityCase {
  const char *Name;
  Bytes Image;
  BOOLEAN Valid;
};
void PrintTo(const ValidityCase &Case, std::ostream *Out) { *Out << Case.Name; }

// Header: attributes 1 and the given FilePathListLength.
Bytes Header(UINT16 ListLength) { return {0x01, 0x00, 0x00, 0x00, UINT8(ListLength), UINT8(ListLength >> 8)}; }
// Two UTF-16 units, 'A' and the terminator. With the 6-byte PCI node and the 4-byte end node this
// gives the usual list length of 10, since the description is not counted.
const Bytes DescriptionA = {'A', 0x00, 0x00, 0x00};
const Bytes Pci = {0x01, 0x01, 0x06, 0x00, 0x00, 0x1F};
const Bytes End = {0x7F, 0xFF, 0x04, 0x00};
// Subtype 0x01 closes one instance of a multi-instance path, whereas 0xFF closes the whole path.
// Only the latter may stop the walk.
const Bytes EndInstance = {0x7F, 0x01, 0x04, 0x00};

// Needs no boot option fixture, because the verdict depends on the bytes and their length alone.
class ValidityTest : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(ValidityTest, JudgesTheImage) {
  // An exact-size heap copy: the sanitizers catch any read past its end.
  const Bytes &Image = GetParam().Image;
  std::unique_ptr<UINT8[]> Exact(new UINT8[Image.size()]);
  std::copy(Image.begin(), Image.end(), Exact.get());
  EXPECT_EQ(IsValidLoadOption(Exact.get(), Image.size()), GetParam().Valid);
}

// Most refusals are one step away from the valid image with its list length of 10. Length 11
// reaches past the data, and length 8 leaves 2 bytes for a 4-byte end node. Length 14 is accepted,
// since the path ends after 10 and the spare bytes lie inside the image. A zero-length node must
// be refused because the walk would never move on. An end-of-instance node is passed over: 6 + 4 +
// 6 + 4 = 20 is valid, but without a final end node the image is not.
INSTANTIATE_TEST_SUITE_P(
    Rows, ValidityTest,
    ::testing::Values(
        ValidityCase{"Valid", Header(10) + DescriptionA + Pci + End, TRUE},
        ValidityCase{"EmptyDescription", Header(4) + Bytes{0x00, 0x00} + End, TRUE},
        ValidityCase{"ListLongerThanThePath", Header(14) + DescriptionA + Pci + End + Bytes{1, 2, 3, 4}, TRUE},
        ValidityCase{"EndOfInstanceInside", Header(20) + DescriptionA + Pci + EndInstance + Pci + End, TRUE},
        ValidityCase{"SixBytes", Header(4), FALSE},
        ValidityCase{"NoNulInDescription", Header(4) + Bytes{'A', 0x00, 'B', 0x00}, FALSE},
        ValidityCase{"NulHalfOutside", Header(4) + Bytes{'A', 0x00, 0x00}, FALSE},
        ValidityCase{"ListLengthZero", Header(0) + DescriptionA + Pci + End, FALSE},
        ValidityCase{"ListPastTheData", Header(11) + DescriptionA + Pci + End, FALSE},
        ValidityCase{"ZeroLengthNode", Header(10) + DescriptionA + Bytes{0x01, 0x01, 0x00, 0x00, 0, 0} + End, FALSE},
        // A 2-byte node whose "next node" (bytes 2..5) happens to be a
        // 4-byte one: the walk must not take a node shorter than its header.
        ValidityCase{"NodeShorterThanItsHeader",
                     Header(10) + DescriptionA + Bytes{0x01, 0x01, 0x02, 0x00, 0x04, 0x00} + End, FALSE},
        ValidityCase{"EndNodeOfOtherLength", Header(5) + DescriptionA + Bytes{0x7F, 0xFF, 0x05, 0x00, 0x00}, FALSE},
        ValidityCase{"PathLongerThanItsListLength", Header(8) + DescriptionA + Pci + End, FALSE},
        ValidityCase{"NodeHeaderPastTheList", Header(2) + DescriptionA + End, FALSE},
        ValidityCase{"NoEndNode", Header(6) + DescriptionA + Pci, FALSE},
        ValidityCase{"EndOfInstanceOnly", Header(4) + DescriptionA + EndInstance, FALSE}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The length is large enough for a real image, so the null pointer is the only ground for refusal.
TEST(ValidityNullTest, NullDataIsInvalid) { EXPECT_FALSE(IsValidLoadOption(nullptr, 32)); }

// --- the record --------------------------------------------------------------

TEST_F(LoadOptionTest, InitializeCopiesEverythingAndAlwaysStoresTheSignature) {
  Bytes Path = PciPath(0x1D, 0x00);
  const UINT8 Data[] = {9, 8, 7};
  // The first four bytes give PlatformFlags. The last four are not the expected signature, yet the
  // flags are still taken and the record gets BOOT_ENTRY_SIGNATURE, so InitializeBootEntry does
  // not check the trailer; telling a trailer from data is left to its caller.
  const UINT8 Trailer[] = {0x02, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12};  // pinned, foreign signature
  BOOT_ENTRY Entry;
  // Without this fill, a boot field that was never set could happen to hold the expected zero.
  SetMem(&Entry, sizeof(Entry), 0x5A);

  ASSERT_EQ(InitializeBootEntry(&Entry, 7, BOOT_ENTRY_KIND_DRIVER, 0x101, u"Shell", AsPath(Path), Data, 3, Trailer),
            EFI_SUCCESS);
  EXPECT_EQ(Entry.Number, 7u);
  EXPECT_EQ(Entry.Kind, BOOT_ENTRY_KIND_DRIVER);
  EXPECT_EQ(Entry.Attributes, 0x101u);
  EXPECT_EQ(std::u16string(Entry.Description), u"Shell");
  EXPECT_EQ(PathBytes(Entry.DevicePath), Path);
  // The path must be a copy. FreeBootEntry hands it back to the pool, which would be wrong for
  // memory owned by the vector.
  EXPECT_NE(static_cast<const void *>(Entry.DevicePath), Path.data());
  EXPECT_EQ(Bytes(Entry.OptionalData, Entry.OptionalData + 3), (Bytes{9, 8, 7}));
  EXPECT_EQ(Entry.PlatformFlags, BOOT_FLAG_PINNED);
  EXPECT_EQ(Entry.Signature, BOOT_ENTRY_SIGNATURE);
  EXPECT_EQ(Entry.BootNextMark, FALSE);
  EXPECT_EQ(Entry.BootStatus, EFI_SUCCESS);
  EXPECT_EQ(Entry.BootExitData, nullptr);
  FreeBootEntry(&Entry);
}

TEST_F(LoadOptionTest, InitializeRefusesMissingOrMismatchedParts) {
  Bytes Path = PciPath(0x1D, 0x00);
  const UINT8 Data[] = {1};
  BOOT_ENTRY Entry;
  // The four calls lack a description, lack a path, give a length without data and give data
  // without a length. The null trailer is not the reason, as other tests pass one and succeed.
  EXPECT_EQ(InitializeBootEntry(&Entry, 1, 0, 0, nullptr, AsPath(Path), nullptr, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InitializeBootEntry(&Entry, 1, 0, 0, u"A", nullptr, nullptr, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InitializeBootEntry(&Entry, 1, 0, 0, u"A", AsPath(Path), nullptr, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InitializeBootEntry(&Entry, 1, 0, 0, u"A", AsPath(Path), Data, 0, nullptr), EFI_INVALID_PARAMETER);
}

// Each of the three copies failing in turn: the failure is reported and the
// record holds no part at all, so nobody writes back an option that lost one.
TEST_F(LoadOptionTest, InitializeHandsOutAllCopiesOrNone) {
  Bytes Path = PciPath(0x1D, 0x00);
  const UINT8 Data[] = {1, 2};
  for (uint64_t Failing = 1; Failing <= 3; Failing++) {
    SCOPED_TRACE(Failing);
    // The attempt count keeps growing across the rounds, so it is read afresh each time. With
    // Failing at 2 the first copy has succeeded and must be released again before the call
    // returns.
    FailAllocation(AllocationAttempts() + Failing);
    BOOT_ENTRY Entry;
    ASSERT_EQ(InitializeBootEntry(&Entry, 1, 0, 0, u"A", AsPath(Path), Data, 2, nullptr), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Entry.Description, nullptr);
    EXPECT_EQ(Entry.DevicePath, nullptr);
    EXPECT_EQ(Entry.OptionalData, nullptr);
    // The length is cleared along with the pointer, so the record does not claim two bytes that it
    // no longer has.
    EXPECT_EQ(Entry.OptionalDataLength, 0u);
  }
  FailAllocation(0);
}

TEST_F(LoadOptionTest, InvalidDevicePathIsNotCopied) {
  // The first node claims a length of 2, less than its own header, so the path has no size that
  // could be copied.
  Bytes Broken = {0x01, 0x01, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  BOOT_ENTRY Entry;
  // Unlike a failed allocation, this is reported as success with a null DevicePath. Such a record
  // can be freed, but WriteBootEntry refuses it, so callers that need a path must check for it.
  ASSERT_EQ(InitializeBootEntry(&Entry, 1, 0, 0, u"A", AsPath(Broken), nullptr, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Entry.DevicePath, nullptr);
  FreeBootEntry(&Entry);
}

TEST_F(LoadOptionTest, FreeingNothingIsNotFound) {
  EXPECT_EQ(FreeBootEntry(nullptr), EFI_NOT_FOUND);
  // The pointer is checked before the count is used, so a count of 3 does no harm.
  EXPECT_EQ(FreeBootEntryArray(nullptr, 3), EFI_NOT_FOUND);
}

TEST_F(LoadOptionTest, ArraysGrowByOneZeroFilledElement) {
  // A null array with count 0 is the valid starting state; the first append creates the array.
  BOOT_ENTRY *Array = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(AppendBootEntrySlot(&Array, &Count), EFI_SUCCESS);
  // A struct assignment, so the array element takes over the pool copies and nothing else may free
  // them.
  Array[0] = MakeEntry(1, 0, 0, u"One", PciPath(1, 0));
  ASSERT_EQ(AppendBootEntrySlot(&Array, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(std::u16string(Array[0].Description), u"One");
  const auto *Added = reinterpret_cast<const UINT8 *>(&Array[1]);
  // Counts the zero bytes of the new element and expects the full size, which covers padding as
  // well as fields. The null pointers let a slot that was never filled be freed.
  EXPECT_EQ(std::count(Added, Added + sizeof(BOOT_ENTRY), 0), static_cast<std::ptrdiff_t>(sizeof(BOOT_ENTRY)));

  FailAllocation(AllocationAttempts() + 1);
  BOOT_ENTRY *Before = Array;
  EXPECT_EQ(AppendBootEntrySlot(&Array, &Count), EFI_OUT_OF_RESOURCES);
  // On failure the old array and count stay valid. The caller keeps what it had and can still free
  // it, as the last line does.
  EXPECT_EQ(Array, Before);
  EXPECT_EQ(Count, 2u);
  FailAllocation(0);
  EXPECT_EQ(FreeBootEntryArray(Array, Count), EFI_SUCCESS);
}

// --- comparing ---------------------------------------------------------------

class FindBootEntryTest : public LoadOptionTest {
 protected:
  // The base set-up runs before the records are made, and TearDown frees them before the base
  // tear-down, so the fixture is in place for their whole life.
  void SetUp() override {
    LoadOptionTest::SetUp();
    Options[0] = MakeEntry(0, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE, u"Disk", PciPath(0x17, 0), Bytes{1});
    // Elements 1 to 3 share description, path and data. Element 1 differs from 3 only in being
    // inactive and element 2 only in its kind, apart from the number, so the index returned shows
    // which fields were compared.
    Options[1] = MakeEntry(1, BOOT_ENTRY_KIND_BOOT, 0, u"USB", PciPath(0x14, 0), Bytes{1, 2});
    Options[2] = MakeEntry(2, BOOT_ENTRY_KIND_DRIVER, LOAD_OPTION_ACTIVE, u"USB", PciPath(0x14, 0), Bytes{1, 2});
    Options[3] = MakeEntry(3, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE, u"USB", PciPath(0x14, 0), Bytes{1, 2});
  }
  void TearDown() override {
    for (BOOT_ENTRY &Option : Options) {
      FreeBootEntry(&Option);
    }
    LoadOptionTest::TearDown();
  }
  // Takes over the probe's pool parts and frees them, so a caller must not free or reuse a record
  // it has passed in. The result is the index of the first match, or -1.
  INTN Find(BOOT_ENTRY Probe, BOOLEAN MatchAttributes) {
    INTN Index = FindBootEntry(&Probe, Options, 4, MatchAttributes);
    FreeBootEntry(&Probe);
    return Index;
  }
  BOOT_ENTRY Options[4];
};

TEST_F(FindBootEntryTest, MatchesAttributesOnlyWhenAsked) {
  // The active USB option: element 1 is its inactive copy.
  auto ActiveUsb = [&] {
    return MakeEntry(9, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE, u"USB", PciPath(0x14, 0), Bytes{1, 2});
  };
  EXPECT_EQ(Find(ActiveUsb(), FALSE), 1);
  // Element 1 now fails on its attributes and element 2 still fails on its kind, which leaves
  // element 3.
  EXPECT_EQ(Find(ActiveUsb(), TRUE), 3);
}

TEST_F(FindBootEntryTest, EveryComparedFieldMustBeEqual) {
  // The first five probes each differ from element 1 in one respect: a trailing space, the PCI
  // function, the data length, a data byte, or no data at all. The last one changes only the kind
  // and so finds the driver at index 2, which also shows that the kind is compared when attributes
  // are not.
  EXPECT_EQ(Find(MakeEntry(9, 0, 0, u"USB ", PciPath(0x14, 0), Bytes{1, 2}), FALSE), -1);
  EXPECT_EQ(Find(MakeEntry(9, 0, 0, u"USB", PciPath(0x14, 1), Bytes{1, 2}), FALSE), -1);
  EXPECT_EQ(Find(MakeEntry(9, 0, 0, u"USB", PciPath(0x14, 0), Bytes{1}), FALSE), -1);
  EXPECT_EQ(Find(MakeEntry(9, 0, 0, u"USB", PciPath(0x14, 0), Bytes{1, 3}), FALSE), -1);
  EXPECT_EQ(Find(MakeEntry(9, 0, 0, u"USB", PciPath(0x14, 0)), FALSE), -1);
  EXPECT_EQ(Find(MakeEntry(9, BOOT_ENTRY_KIND_DRIVER, 0, u"USB", PciPath(0x14, 0), Bytes{1, 2}), FALSE), 2);
}

TEST_F(FindBootEntryTest, NumberFlagsAndBootFieldsAreNotCompared) {
  // Equals element 0 in each compared field, attributes included. The number and the three fields
  // set below differ, and still the match is found.
  BOOT_ENTRY Probe = MakeEntry(0x1234, 0, LOAD_OPTION_ACTIVE, u"Disk", PciPath(0x17, 0), Bytes{1});
  Probe.PlatformFlags = BOOT_FLAG_BLOCKED;
  Probe.BootNextMark = TRUE;
  Probe.BootStatus = EFI_LOAD_ERROR;
  EXPECT_EQ(Find(Probe, TRUE), 0);
}

TEST_F(FindBootEntryTest, PathsOfOtherLengthsDoNotMatch) {
  // A longer path than element 0's: element 0 is not read past its end.
  Bytes Longer = sim::path::Build({{0x01, 0x01, 0, 0, 0x00, 0x17}, {0x01, 0x01, 0, 0, 0x00, 0x00}});
  EXPECT_EQ(Find(MakeEntry(9, 0, 0, u"Disk", Longer, Bytes{1}), FALSE), -1);
}

TEST_F(FindBootEntryTest, EmptyArrayFindsNothing) {
  BOOT_ENTRY Probe = MakeEntry(9, 0, 0, u"Disk", PciPath(0x17, 0), Bytes{1});
  // Element 0 would match this probe, so only the count of 0 can explain the -1. The search is
  // called directly because Find passes a fixed count of 4 and would free the probe before its
  // second use.
  EXPECT_EQ(FindBootEntry(&Probe, Options, 0, FALSE), -1);
  EXPECT_EQ(FindBootEntry(&Probe, nullptr, 0, FALSE), -1);
  FreeBootEntry(&Probe);
}

// The one description comparison of the driver: a null description (a copy
// that failed to allocate) equals only another null one.
TEST(SameDescription, NullEqualsOnlyNull) {
  // Null against the empty string is tried in both orders, so neither argument may be read before
  // its null check. The distinction exists only in memory: WriteBootEntry stores a null
  // description as an empty one.
  const struct {
    const CHAR16 *First;
    const CHAR16 *Second;
    BOOLEAN Same;
  } Rows[] = {
      {u"Disk", u"Disk", TRUE},  {u"Disk", u"Disk ", FALSE}, {u"", u"", TRUE},
      {nullptr, nullptr, TRUE},  {nullptr, u"", FALSE},      {u"", nullptr, FALSE},
      {u"Disk", nullptr, FALSE},
  };
  for (const auto &Row : Rows) {
    EXPECT_EQ(SameDescription(Row.First, Row.Second), Row.Same);
  }
}

}  // namespace

// The report of a machine's variables from literal variable images on a
// simulated machine: load options with and without the platform trailer,
// legacy options, malformed options, the order variables with unlisted
// options and backups, the platform's boot lists and QV_BootOptions, the
// short-form cache, the consoles and their lock, and the one-byte settings.
// Each case compares the readable text of a record, which carries the same
// fields as the JSON.
#include <gtest/gtest.h>

#include "MachineReport.h"
#include "Report.h"
#include "sim/MachineTest.h"

namespace {

using sim::Bytes;
using bootvars::REPORT_VALUE;

// UEFI identifies a variable by name and GUID together, so a case that puts a variable must pair
// its name with the right constant here. This is the UEFI global variable GUID, used below for
// Boot####, BootOrder, BootNext, BootCurrent and the console lists.
constexpr EFI_GUID Global = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
// Namespace of the backups (Boot and eight digits), the QV_ variables, Gpt_OS_Recovery_Handle and
// F11ColdReset in the cases below.
constexpr EFI_GUID Vendor = {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};
constexpr EFI_GUID Hddp = {0xFAB7E9E1, 0x39DD, 0x4F2B, {0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE}};
constexpr EFI_GUID ConsoleLock = {0xD9AAF1E5, 0xCD14, 0x4312, {0x9C, 0xA4, 0x85, 0xC3, 0x0A, 0xDE, 0x43, 0xE8}};
constexpr EFI_GUID Filter = {0xAD3DD830, 0x54C9, 0x4335, {0xBE, 0x28, 0xCD, 0xCA, 0x33, 0x61, 0x87, 0x13}};
constexpr EFI_GUID SecureBootEnable = {0xF0A30BC7, 0xAF08, 0x4556, {0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44}};
constexpr EFI_GUID RestoreBootSettings = {
    0x118B3C6F, 0x98D6, 0x4D05, {0x96, 0xB2, 0x90, 0xE4, 0xCB, 0xB7, 0x40, 0x34}};

// First is taken by value, so a shared constant such as PciRoot stays unchanged as the left
// operand. Chains run left to right, which puts the bytes in the order they are written.
Bytes operator+(Bytes First, const Bytes &Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

// Ends the entire path: type 0x7F, subtype 0xFF, length 4. Objects in one source file are
// initialised in order of definition, so a piece must stand above whatever is built from it, as
// End does above DiskPath.
const Bytes End = {0x7F, 0xFF, 0x04, 0x00};
// Subtype 0x01 closes one instance of a multi-instance path and another instance follows, while
// End closes the whole list.
const Bytes InstanceEnd = {0x7F, 0x01, 0x04, 0x00};
// A 12-byte ACPI node: the little-endian id 0x0A0341D0 is the compressed form of PNP0A03, a PCI
// root bridge, and the UID is 0, hence PciRoot(0x0).
const Bytes PciRoot = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00};
// Two nodes in spite of the name: a 6-byte PCI node, which stores function 2 before device 0x1F,
// and a 10-byte SATA node with port 1, port multiplier 0xFFFF and LUN 0.
const Bytes Sata = {0x01, 0x01, 0x06, 0x00, 0x02, 0x1F, 0x03, 0x12, 0x0A, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00};
// 12 + 16 + 4 = 32 bytes, the length Head must be given for the list to match this path exactly.
const Bytes DiskPath = PciRoot + Sata + End;  // PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)
// A 12-byte BBS node: device type 2 (hard disk), status 0, then the ASCII string "SSD" with its
// NUL. With End it makes a 16-byte list.
const Bytes BbsHd = {0x05, 0x01, 0x0C, 0x00, 0x02, 0x00, 0x00, 0x00, 'S', 'S', 'D', 0};

// Attributes, FilePathListLength, "Disk" and its NUL: the first 16 bytes of
// an option named "Disk" whose path list has Length bytes.
Bytes Head(UINT32 Attributes, UINT16 Length) {
  // Length is written as given and not compared with what the caller appends, which lets the
  // malformed cases claim 0 or 64 bytes in front of a 32-byte path. Both numbers are
  // little-endian: attributes 0x109 become 09 01 00 00 and length 32 becomes 20 00.
  return {static_cast<UINT8>(Attributes), static_cast<UINT8>(Attributes >> 8), static_cast<UINT8>(Attributes >> 16),
          static_cast<UINT8>(Attributes >> 24), static_cast<UINT8>(Length),
          static_cast<UINT8>(Length >> 8), 'D', 0, 'i', 0, 's', 0, 'k', 0, 0, 0};
}
// The trailer: the flags word, then "ISVQ".
Bytes Trailer(UINT32 Flags) {
  // Flags 0x08000013 become 13 00 00 08. The four signature bytes, read back as a little-endian
  // number, are the 0x51565349 of the expected texts.
  return {static_cast<UINT8>(Flags), static_cast<UINT8>(Flags >> 8), static_cast<UINT8>(Flags >> 16),
          static_cast<UINT8>(Flags >> 24), 0x49, 0x53, 0x56, 0x51};
}

// Tests put raw variable images on the simulated machine, then build the report and compare it,
// either as the text of one section or field by field.
class MachineReport : public sim::BootedMachineTest {
 protected:
  // The base class has to prepare the machine first, because its image handle and system table are
  // then handed to the firmware services. BuildMachineReport is given no machine, so it depends on
  // this step.
  void SetUp() override {
    BootedMachineTest::SetUp();
    InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
  }
  // The default 7 is non-volatile, boot service and runtime access, printed as 0x00000007. The
  // cases passing 6, 3 or 2 leave out some of these bits, and two of them check that the 6 comes
  // back.
  void Put(const std::u16string &Name, const EFI_GUID &Guid, const Bytes &Data, UINT32 Attributes = 7) {
    Sim.Variables().Put(Name, Guid, Attributes, Data);
  }
  // Builds the report anew on each call, so a variable put or removed since the last call shows
  // up, while a report kept earlier stays as it was.
  REPORT_VALUE Report() { return bootvars::BuildMachineReport(REPORT_VALUE::Record()); }
  // The readable text of one field of the report.
  std::string Section(const std::string &Key) {
    // Key must name a field at the top level of the report: Field gives nullptr for a name the
    // record lacks, and the result is dereferenced here. Nested fields such as ConIn under
    // consoles are reached through Report instead.
    REPORT_VALUE Whole = Report();
    REPORT_VALUE Only = REPORT_VALUE::Record();
    Only.Add(Key, *Whole.Field(Key));
    return bootvars::ReportToText(Only);
  }
};

// Text is compared as a whole, so a field added, renamed or moved in the option record changes the
// expected text of each row.
struct OPTION_CASE {
  const char *Name;
  Bytes Image;
  const char *Text;  // the bootOptions section
};

// GoogleTest gives each row its own fixture object and SetUp, so the Boot0001 of one row is not
// carried into the next.
class LoadOptionReport : public MachineReport, public ::testing::WithParamInterface<OPTION_CASE> {};

// Boot0001 is the one variable put here, which is why the four texts agree on no order position,
// no BootNext or BootCurrent, and no backup.
TEST_P(LoadOptionReport, ShowsTheOptionAsTheDriverReadsIt) {
  Put(u"Boot0001", Global, GetParam().Image);
  // In the first row the 16 optional bytes are a GUID whose first three fields are little-endian:
  // 4E AC 08 81 is printed as 8108AC4E, while the last eight bytes keep their stored order.
  EXPECT_EQ(Section("bootOptions"), GetParam().Text);
}

// The expected size is the sum of the pieces: 16 + 32 + 16 + 8 = 72, 16 + 32 + 2 = 50, 16 + 16 + 2
// + 8 = 42 and 16 + 36 + 8 = 60. Optional data is what lies between the path list and the 8-byte
// trailer; AA BB in the second row is too short to be a trailer and stays optional data. Bits
// without a name are still printed: 0x00100104 gives MERGED for 0x4, class 0x100, and 0x00100000
// as other bits.
const OPTION_CASE OptionCases[] = {
    {"DriverMadeWithTrailer",
     Head(1, 32) + DiskPath + Bytes{0x4E, 0xAC, 0x08, 0x81, 0x11, 0x9F, 0x59, 0x4D, 0x85, 0x0E, 0xE2, 0x1A, 0x52,
                                   0x2C, 0x59, 0xB2} + Trailer(0x08000013),
     "bootOptions:\n"
     "  - name: Boot0001\n"
     "    orderPositions: none\n"
     "    bootNext: no\n"
     "    bootCurrent: no\n"
     "    attributes: 0x00000007\n"
     "    size: 72\n"
     "    optionAttributes: 0x00000001\n"
     "    optionAttributeNames: ACTIVE category BOOT\n"
     "    description: \"Disk\"\n"
     "    devicePath: PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)\n"
     "    optionalData:\n"
     "      size: 16\n"
     "      bytes: 4E AC 08 81 11 9F 59 4D 85 0E E2 1A 52 2C 59 B2\n"
     "      meaning: automatic option of an enumerated device (8108AC4E-9F11-4D59-850E-E21A522C59B2)\n"
     "    trailer:\n"
     "      platformFlags: 0x08000013\n"
     "      flags: MANAGED PINNED device class FIXED BLOCKED\n"
     "      signature: 0x51565349\n"
     "    backup: absent\n"},
    {"OtherFirmwareWithoutTrailer", Head(0x109, 32) + DiskPath + Bytes{0xAA, 0xBB},
     "bootOptions:\n"
     "  - name: Boot0001\n"
     "    orderPositions: none\n"
     "    bootNext: no\n"
     "    bootCurrent: no\n"
     "    attributes: 0x00000007\n"
     "    size: 50\n"
     "    optionAttributes: 0x00000109\n"
     "    optionAttributeNames: ACTIVE HIDDEN category APP\n"
     "    description: \"Disk\"\n"
     "    devicePath: PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)\n"
     "    optionalData:\n"
     "      size: 2\n"
     "      bytes: AA BB\n"
     "    trailer: absent\n"
     "    backup: absent\n"},
    {"LegacyWithMergedAndOddFlags", Head(0x40000001, 16) + BbsHd + End + Bytes{0x03, 0x00} + Trailer(0x00100104),
     "bootOptions:\n"
     "  - name: Boot0001\n"
     "    orderPositions: none\n"
     "    bootNext: no\n"
     "    bootCurrent: no\n"
     "    attributes: 0x00000007\n"
     "    size: 42\n"
     "    optionAttributes: 0x40000001\n"
     "    optionAttributeNames: ACTIVE category BOOT other bits 0x40000000\n"
     "    description: \"Disk\"\n"
     "    devicePath: BBS(HD,\"SSD\",0x0)\n"
     "    optionalData:\n"
     "      size: 2\n"
     "      bytes: 03 00\n"
     "      meaning: legacy option of BBS table entry 3\n"
     "    trailer:\n"
     "      platformFlags: 0x00100104\n"
     "      flags: MERGED device class 0x100 other bits 0x00100000\n"
     "      signature: 0x51565349\n"
     "    backup: absent\n"},
    // Bytes after the end node inside FilePathListLength are not the path.
    {"ListLongerThanThePath", Head(1, 36) + DiskPath + Bytes{0, 0, 0, 0} + Trailer(0),
     "bootOptions:\n"
     "  - name: Boot0001\n"
     "    orderPositions: none\n"
     "    bootNext: no\n"
     "    bootCurrent: no\n"
     "    attributes: 0x00000007\n"
     "    size: 60\n"
     "    optionAttributes: 0x00000001\n"
     "    optionAttributeNames: ACTIVE category BOOT\n"
     "    description: \"Disk\"\n"
     "    devicePath: PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)\n"
     "    problem: FilePathListLength is 36, the device path ends after 32 bytes; the rest of the list is not used\n"
     "    optionalData: absent\n"
     "    trailer:\n"
     "      platformFlags: 0x00000000\n"
     "      flags: none\n"
     "      signature: 0x51565349\n"
     "    backup: absent\n"},
};

// The row's name becomes the suffix of the test name, so it must be unique and free of spaces;
// GoogleTest refuses names like those of the malformed cases below.
INSTANTIATE_TEST_SUITE_P(Options, LoadOptionReport, ::testing::ValuesIn(OptionCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The images break one rule apiece, going from the front of the option to its back. In "list past
// the end" the list starts at 16 of 48 bytes, so 32 are left and 64 are claimed. In "bad node" the
// list has 16 bytes and the node starts at 12, so 4 are left and 4 is the one length that would
// fit.
TEST_F(MachineReport, MalformedOptionsSayWhichBytesAndWhatWasExpected) {
  struct CASE {
    const char *Name;
    Bytes Image;
    const char *Problem;
  } Cases[] = {
      {"six bytes", {1, 0, 0, 0, 4, 0},
       "not a valid load option: holds 6 bytes; a load option needs more than 6 (attributes, FilePathListLength, "
       "description)"},
      {"no NUL", {1, 0, 0, 0, 4, 0, 'A', 0, 'B', 0},
       "not a valid load option: the description from byte 6 has no NUL character within the 4 bytes"},
      {"list length 0", Head(1, 0) + DiskPath,
       "not a valid load option: FilePathListLength (bytes 4-5) is 0; expected the size of the device path list"},
      {"list past the end", Head(1, 64) + DiskPath,
       "not a valid load option: FilePathListLength 64 runs past the end: the list starts at byte 16 and the "
       "variable has 48 bytes"},
      {"bad node", Head(1, 16) + PciRoot + Bytes{0x01, 0x01, 0x02, 0x00},
       "not a valid load option: device path list at byte 16: node at byte 12 (type 0x1, subtype 0x1) claims 2 "
       "bytes; expected 4 to 4"},
  };
  // The cases share one machine and one variable name, so each image replaces the one before and
  // at(0) is the option of the current case.
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Put(u"Boot0002", Global, Case.Image);
    REPORT_VALUE Whole = Report();
    const REPORT_VALUE &Option = Whole.Field("bootOptions")->Items().at(0);
    // An assertion, not an expectation, because the next line dereferences the field. It leaves
    // the whole test, so later cases do not run after it fails.
    ASSERT_NE(Option.Field("problem"), nullptr);
    EXPECT_EQ(Option.Field("problem")->String(), Case.Problem);
    // Nothing decoded is shown for a bad option, even where the description itself is well formed,
    // as "Disk" is in the last three cases.
    EXPECT_EQ(Option.Field("description"), nullptr);
  }
}

TEST_F(MachineReport, OrderLeadsThenUnlistedOptionsWithTheirBackups) {
  Bytes Option = Head(1, 32) + DiskPath + Trailer(0x10);
  // Little-endian pairs, so the order is 0003, 0001, 0007. No Boot0007 is put, and Boot0005 is put
  // but not listed here.
  Put(u"BootOrder", Global, {0x03, 0x00, 0x01, 0x00, 0x07, 0x00});
  Put(u"BootNext", Global, {0x01, 0x00}, 6);
  Put(u"BootCurrent", Global, {0x03, 0x00}, 6);
  Put(u"Boot0001", Global, Option);
  Put(u"Boot0003", Global, Option);
  Put(u"Boot0005", Global, Option);
  Put(u"Boot000a", Global, Option);  // not a name firmware reads by number
  // A backup carries its option's number in eight digits. This one has the same bytes as Boot0001,
  // the next one differs from Boot0003.
  Put(u"Boot00000001", Vendor, Option);
  Put(u"Boot00000003", Vendor, Head(1, 16) + BbsHd + End + Bytes{0x02, 0x00});
  // No Boot0009 is put and BootOrder does not list it, so this backup has no option to stand
  // beside and must appear under backupsWithoutOption.
  Put(u"Boot00000009", Vendor, Option);
  // Kept in a variable because what Field returns is used across the statements below.
  REPORT_VALUE Whole = Report();
  std::vector<std::string> Names;
  for (const REPORT_VALUE &Entry : Whole.Field("bootOptions")->Items()) Names.push_back(Entry.Field("name")->String());
  // Listed numbers come first in BootOrder's own order, with the absent 0007 keeping its place,
  // then the unlisted 0005. Boot000a is left out: UEFI spells these names with upper-case hex
  // digits.
  EXPECT_EQ(Names, (std::vector<std::string>{"Boot0003", "Boot0001", "Boot0007", "Boot0005"}));
  const auto &Options = Whole.Field("bootOptions")->Items();
  // Positions count from 1. The field is a list, empty for the unlisted Boot0005.
  EXPECT_EQ(Options[0].Field("orderPositions")->Items().at(0).Value(), 1u);
  EXPECT_TRUE(Options[0].Field("bootCurrent")->Flag());
  EXPECT_TRUE(Options[1].Field("bootNext")->Flag());
  EXPECT_EQ(Options[2].Field("problem")->String(), "there is no Boot0007 variable, yet BootOrder lists it");
  EXPECT_TRUE(Options[3].Field("orderPositions")->Items().empty());
  // Identical backup: said so; a differing one decoded beside it.
  EXPECT_TRUE(Options[1].Field("backup")->Field("sameBytes")->Flag());
  const REPORT_VALUE &Differing = *Options[0].Field("backup");
  EXPECT_EQ(Differing.Field("name")->String(), "Boot00000003");
  EXPECT_FALSE(Differing.Field("sameBytes")->Flag());
  EXPECT_EQ(Differing.Field("devicePath")->String(), "BBS(HD,\"SSD\",0x0)");
  // A Null value says that the variable is absent while the field itself exists. That differs from
  // nullptr returned by Field, which means the record has no such field.
  EXPECT_EQ(Options[3].Field("backup")->Kind(), REPORT_VALUE::KIND::Null);
  ASSERT_EQ(Whole.Field("backupsWithoutOption")->Items().size(), 1u);
  EXPECT_EQ(Whole.Field("backupsWithoutOption")->Items()[0].Field("name")->String(), "Boot00000009");
  EXPECT_EQ(Section("BootOrder"), "BootOrder:\n  attributes: 0x00000007\n  size: 6\n  options: 0003 0001 0007\n");
}

TEST_F(MachineReport, OrderVariablesOfTheWrongSize) {
  // The first two bytes still decode to option 0003; the third has no partner and is reported as a
  // problem instead of being padded to a number.
  Put(u"BootOrder", Global, {0x03, 0x00, 0x01});
  Put(u"BootNext", Global, {0x01});
  EXPECT_EQ(Section("BootOrder"),
            "BootOrder:\n  attributes: 0x00000007\n  size: 3\n  options: 0003\n"
            "  problem: odd size: a list of 16-bit option numbers has an even size; the last byte 0x01 is no option "
            "number\n");
  EXPECT_EQ(Section("BootNext"),
            "BootNext:\n  attributes: 0x00000007\n  size: 1\n"
            "  problem: holds 1 bytes; expected one 16-bit option number\n");
}

// Covers a complete table, a table cut short, and the bytes of QV_BootOptions.
TEST_F(MachineReport, PlatformBootListsAndBootOptionBytes) {
  // The table is packed: 25 order bytes from byte 2, 25 16-bit option numbers from the odd offset
  // 27, listEnabled at 77, a reserved byte at 78, and 25 entry flags from 79, ending at 104.
  Bytes Table(104, 0);
  Table[0] = 3;                                    // Count
  // Order bytes are entry positions counted from 1, and 0 fills the unused ones. They do not sort
  // the report's entries, which stay in table order: 0003, 0001, 0010.
  Table[2] = 3, Table[3] = 1, Table[4] = 2;        // Order
  Table[27] = 0x03, Table[29] = 0x01, Table[31] = 0x10;  // OptionNumbers 0003 0001 0010
  Table[77] = 1;                                   // ListEnabled
  Table[78] = 0xAA;                                // reserved
  Table[79] = 1, Table[80] = 0, Table[81] = 1;     // EntryEnabled
  Put(u"QV_UefiBootOrder", Vendor, Table);
  // Makes optionPresent yes for entry 1; options 0001 and 0010 are not put, so their entries say
  // no.
  Put(u"Boot0003", Global, Head(1, 32) + DiskPath);
  // Thirty bytes hold the order bytes (2 to 26) and the first option number (27 and 28); byte 29
  // is half of the second number and yields no entry.
  Bytes Short(30, 0);
  Short[0] = 30;
  // 26 is one above the highest position, and the other 24 order bytes are 0, below the lowest.
  // That makes 25 bad ones: three named in the message and "22 more".
  Short[2] = 26;
  Put(u"QV_LegacyBootOrder", Vendor, Short);
  Put(u"QV_BootOptions", Vendor, {1, 0, 0, 0, 0, 1, 7});
  EXPECT_EQ(Section("QV_UefiBootOrder"),
            "QV_UefiBootOrder:\n"
            "  attributes: 0x00000007\n"
            "  size: 104\n"
            "  count: 3\n"
            "  order: 3 1 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
            "  listEnabled: yes\n"
            "  reserved: 0xAA\n"
            "  entries:\n"
            "    - entry: 1\n"
            "      option: 0003\n"
            "      enabled: yes\n"
            "      optionPresent: yes\n"
            "    - entry: 2\n"
            "      option: 0001\n"
            "      enabled: no\n"
            "      optionPresent: no\n"
            "    - entry: 3\n"
            "      option: 0010\n"
            "      enabled: yes\n"
            "      optionPresent: no\n");
  REPORT_VALUE Whole = Report();
  const REPORT_VALUE &Legacy = *Whole.Field("QV_LegacyBootOrder");
  EXPECT_EQ(Legacy.Field("problem")->String(),
            "holds 30 bytes; the table has 104; only the fields present are shown; count 30 is above the 25 "
            "entries the table holds; order bytes 0 (26), 1 (0), 2 (0) and 22 more name no entry; expected positions 1 to 25");
  EXPECT_EQ(Legacy.Field("entries")->Items().size(), 1u);  // the one option number wholly present
  // Byte 77 lies past the end of the 30 bytes, so the field is missing altogether; showing "no"
  // would claim a value that was not stored.
  EXPECT_EQ(Legacy.Field("listEnabled"), nullptr);
  EXPECT_EQ(Section("QV_BootOptions"),
            "QV_BootOptions:\n"
            "  attributes: 0x00000007\n"
            "  size: 7\n"
            "  bytes:\n"
            "    - byte: 0\n      value: 0x01\n      meaning: network boot enabled: network devices get boot options\n"
            "    - byte: 1\n      value: 0x00\n      meaning: not read by this driver\n"
            "    - byte: 2\n      value: 0x00\n      meaning: not read by this driver\n"
            "    - byte: 3\n      value: 0x00\n      meaning: not read by this driver\n"
            "    - byte: 4\n      value: 0x00\n      meaning: removable-media options may not boot\n"
            "    - byte: 5\n      value: 0x01\n      meaning: USB options may boot\n"
            "    - byte: 6\n      value: 0x07\n      meaning: not read by this driver\n");
}

// A 42-byte hard drive node: partition 1, start 0x3F, size 0x1000, then a 16-byte signature field.
// For an MBR disk its first four bytes count, EF BE 00 00 giving 0x0000BEEF; the last two bytes
// mark the format and the signature type as MBR.
const Bytes HdMbr = {0x04, 0x01, 0x2A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEF, 0xBE, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01};

TEST_F(MachineReport, ShortFormCacheInstanceByInstance) {
  // The first instance takes 12 + 16 + 42 bytes and its end node 4, the second 12 + 42 and 4,
  // which makes the expected 132.
  Put(u"HDDP", Hddp, PciRoot + Sata + HdMbr + InstanceEnd + PciRoot + HdMbr + End);
  EXPECT_EQ(Section("HDDP"),
            "HDDP:\n"
            "  attributes: 0x00000007\n"
            "  size: 132\n"
            "  instances:\n"
            "    - PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/HD(1,MBR,0x0000BEEF,0x3F,0x1000)\n"
            "    - PciRoot(0x0)/HD(1,MBR,0x0000BEEF,0x3F,0x1000)\n"
            "  order: most recently matched partition first\n"
            "  usable: yes\n");
  // Replaces the cache with one whose second node claims 3 bytes, less than its own 4-byte header.
  // From byte 12 there are 4 + 4 bytes left, hence "expected 4 to 8".
  Put(u"HDDP", Hddp, PciRoot + Bytes{0x01, 0x01, 0x03, 0x00} + End);
  REPORT_VALUE Whole = Report();
  EXPECT_FALSE(Whole.Field("HDDP")->Field("usable")->Flag());
  EXPECT_EQ(Whole.Field("HDDP")->Field("problem")->String(),
            "malformed device path: node at byte 12 (type 0x1, subtype 0x1) claims 3 bytes; expected 4 to 8; the "
            "driver deletes a cache in this state the next time it expands a short-form path");
}

TEST_F(MachineReport, ConsolesAndTheirInputLock) {
  // Left without an end node so that either End or InstanceEnd can follow. The id 0x030341D0 is
  // PNP0303, a keyboard controller.
  Bytes Keyboard = PciRoot + Bytes{0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x03, 0x00, 0x00, 0x00, 0x00};
  Put(u"ConInDev", Global, Keyboard + End, 6);
  Put(u"ConInModify", ConsoleLock, {0x01});
  // Two instances, 24 + 4 + 12 + 4 = 44 bytes.
  Put(u"ConInBackup", ConsoleLock, Keyboard + InstanceEnd + PciRoot + End);
  // The two bytes behind the end node make the stored size disagree with where the path ends,
  // which is reported as a problem.
  Put(u"ConOut", Global, PciRoot + End + Bytes{0xAA, 0xBB});
  REPORT_VALUE Whole = Report();
  // ConInDev is present but no ConIn was put, and the report must not fill in one from the other.
  EXPECT_EQ(Whole.Field("consoles")->Field("ConIn")->Kind(), REPORT_VALUE::KIND::Null);
  EXPECT_EQ(Whole.Field("consoles")->Field("ConOut")->Field("problem")->String(),
            "2 bytes after the end node at byte 12; the driver takes this list as absent");
  EXPECT_EQ(Whole.Field("consoles")->Field("ConInDev")->Field("attributes")->Value(), 6u);
  EXPECT_EQ(Section("consoleInputLock"),
            "consoleInputLock:\n"
            "  applied: yes\n"
            "  ConInModify:\n"
            "    attributes: 0x00000007\n"
            "    size: 1\n"
            "    value: 0x01\n"
            "    meaning: the lock is applied: ConIn was emptied\n"
            "  ConInBackup:\n"
            "    attributes: 0x00000007\n"
            "    size: 44\n"
            "    instances: PciRoot(0x0)/Acpi(PNP0303,0x0) PciRoot(0x0)\n");
  // Leaves the backup without its lock variable. Report is called again because Whole still
  // describes the state before the removal.
  Sim.Variables().Remove(u"ConInModify", ConsoleLock);
  EXPECT_EQ(Report().Field("consoleInputLock")->Field("problem")->String(),
            "ConInBackup without ConInModify: the driver restores ConIn only while the lock is applied");
}

TEST_F(MachineReport, OneByteSettings) {
  Put(u"SecureBootEnable", SecureBootEnable, {0x01}, 3);
  Put(u"RestoreBootSettings", RestoreBootSettings, {0x01, 0x00}, 3);
  // Eight little-endian bytes, expected back as 0x1122334455667788.
  Put(u"Gpt_OS_Recovery_Handle", Vendor, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, 2);
  // A stored zero has to stay distinct from an absent variable: below, this gives value 0 while
  // Mbr_OS_Recovery_Handle gives Null.
  Put(u"F11ColdReset", Vendor, {0x00}, 3);
  Put(u"FilterBootOrderSupport", Filter, {0x01}, 6);
  Put(u"FilterBootOrder", Filter, {0xAA, 0xBB});
  REPORT_VALUE Whole = Report();
  const REPORT_VALUE &Secure = *Whole.Field("secureBoot");
  EXPECT_EQ(Secure.Field("SecureBootEnable")->Field("meaning")->String(), "Secure Boot on");
  EXPECT_EQ(Secure.Field("RestoreBootSettings")->Field("problem")->String(), "holds 2 bytes (01 00); expected 1");
  EXPECT_EQ(Secure.Field("SecureBoot")->Kind(), REPORT_VALUE::KIND::Null);
  const REPORT_VALUE &Recovery = *Whole.Field("recovery");
  EXPECT_EQ(Recovery.Field("Gpt_OS_Recovery_Handle")->Field("handle")->Value(), 0x1122334455667788u);
  EXPECT_EQ(Recovery.Field("F11ColdReset")->Field("value")->Value(), 0u);
  EXPECT_EQ(Recovery.Field("Mbr_OS_Recovery_Handle")->Kind(), REPORT_VALUE::KIND::Null);
  const REPORT_VALUE &PreBoot = *Whole.Field("preBootAuthentication");
  EXPECT_EQ(PreBoot.Field("FilterBootOrderSupport")->Field("attributes")->Value(), 6u);
  EXPECT_TRUE(PreBoot.Field("FilterBootOrder")->Field("armsLaunch")->Flag());
}

TEST_F(MachineReport, JsonCarriesTheSameFields) {
  Put(u"BootOrder", Global, {0x01, 0x00});
  Put(u"Boot0001", Global, Head(1, 32) + DiskPath + Trailer(0x08));
  REPORT_VALUE Whole = Report();
  // Only a few fields are copied out to keep the expected JSON short; they appear in the order in
  // which they are added.
  REPORT_VALUE Only = REPORT_VALUE::Record();
  Only.Add("BootOrder", *Whole.Field("BootOrder"));
  Only.Add("trailer", *Whole.Field("bootOptions")->Items()[0].Field("trailer"));
  Only.Add("description", *Whole.Field("bootOptions")->Items()[0].Field("description"));
  // JSON carries plain decimal numbers where the text uses hex: attributes 7 for 0x00000007,
  // option 1 for 0001, and 1364611913 for the signature 0x51565349.
  EXPECT_EQ(bootvars::ReportToJson(Only),
            "{\n"
            "  \"BootOrder\": {\n"
            "    \"attributes\": 7,\n"
            "    \"size\": 2,\n"
            "    \"options\": [\n"
            "      1\n"
            "    ]\n"
            "  },\n"
            "  \"trailer\": {\n"
            "    \"platformFlags\": 8,\n"
            "    \"flags\": [\n"
            "      \"device class REMOVABLE\"\n"
            "    ],\n"
            "    \"signature\": 1364611913\n"
            "  },\n"
            "  \"description\": \"Disk\"\n"
            "}\n");
}

// The real OVMF store of the refresh scenario, decoded end to end: OVMF's
// own options and the driver's option per disk with its device class.
TEST_F(MachineReport, TheRefreshScenarioStoreShowsTheOptionsItWrote) {
  // BOOTVARS_TEST_DATA must expand to a string literal, since it is joined to the file name by
  // placing the two side by side.
  bootvars::VARIABLE_SOURCE Source = bootvars::ReadVariableStoreFile(BOOTVARS_TEST_DATA "/refresh-store.fd");
  ASSERT_TRUE(Source.Readable);
  // Copies the file's variables onto the simulated machine with their own attributes, so the
  // report reads them the same way as in the other cases.
  for (const auto &Variable : Source.Variables) Put(Variable.Name, Variable.Guid, Variable.Data, Variable.Attributes);
  REPORT_VALUE Whole = Report();
  struct EXPECTED {
    const char *Name, *Description, *Path, *Flags;
  } Expected[] = {
      {"Boot0000", "UiApp", "Fv(7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1)/FvFile(462CAA21-7614-4503-836E-8AB6F4662331)",
       nullptr},
      {"Boot0002", "EFI Internal Shell",
       "Fv(7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1)/FvFile(7C04A583-9E3E-4F1C-AD65-E05268D0B4D1)", nullptr},
      {"Boot0001", "QEMU QEMU USB HARDDRIVE 1-0000:00:02.0-1", "PciRoot(0x0)/Pci(0x2,0x0)/USB(0x0,0x0)",
       "device class REMOVABLE"},
      {"Boot0003", "QEMU HARDDISK ", "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", "device class FIXED"},
      {"Boot0004", "QEMU HARDDISK ", "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)", "device class FIXED"},
  };
  const auto &Options = Whole.Field("bootOptions")->Items();
  // Rows are matched by index, so the count must agree before Expected is indexed. They follow the
  // store's BootOrder (0000, 0002, 0001, 0003, 0004), not the option numbers.
  ASSERT_EQ(Options.size(), std::size(Expected));
  for (size_t Index = 0; Index < Options.size(); Index++) {
    SCOPED_TRACE(Expected[Index].Name);
    EXPECT_EQ(Options[Index].Field("name")->String(), Expected[Index].Name);
    EXPECT_EQ(Options[Index].Field("description")->String(), Expected[Index].Description);
    EXPECT_EQ(Options[Index].Field("devicePath")->String(), Expected[Index].Path);
    const REPORT_VALUE &Trailer = *Options[Index].Field("trailer");
    // A null Flags entry stands for an option without the trailer, here OVMF's own two; the disk
    // options must show exactly one flag.
    if (Expected[Index].Flags == nullptr) {
      EXPECT_EQ(Trailer.Kind(), REPORT_VALUE::KIND::Null);
    } else {
      ASSERT_EQ(Trailer.Field("flags")->Items().size(), 1u);
      EXPECT_EQ(Trailer.Field("flags")->Items()[0].String(), Expected[Index].Flags);
    }
  }
}

}  // namespace

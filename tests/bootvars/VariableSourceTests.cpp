// The two sources of variables: variable store files as OVMF keeps them
// (plain and authenticated headers, deleted and half-deleted copies,
// malformed volumes and headers, and a store from a real OVMF run of the
// refresh scenario), and efivarfs directories, read and written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ByteText.h"
#include "StoreImage.h"
#include "VariableSource.h"
#include "sim/MachineTest.h"

namespace {

using sim::Bytes;
using storeimage::STORE;

constexpr EFI_GUID Global = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
// The efivarfs tests spell these two GUIDs out again in their file names, so a change here has to
// be made there as well.
constexpr EFI_GUID Vendor = {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};

// Matches name and GUID and returns the first hit, or nullptr. The pointer leads into
// Source.Variables, so Source must outlive it and stay unchanged.
const bootvars::STORED_VARIABLE *Find(const bootvars::VARIABLE_SOURCE &Source, const std::u16string &Name,
                                      const EFI_GUID &Guid = Global) {
  for (const auto &Variable : Source.Variables) {
    if (Variable.Name == Name && CompareGuid(&Variable.Guid, &Guid)) return &Variable;
  }
  return nullptr;
}

// Joins the problems one per line, so an empty string means there were none and a failed
// comparison prints the full set.
std::string Problems(const bootvars::VARIABLE_SOURCE &Source) {
  std::string All;
  for (const auto &Problem : Source.Problems) All += Problem + "\n";
  return All;
}

// These tests parse byte images or files directly and put no variables on the simulated machine.
class VariableStoreFile : public sim::MachineTest {};

// Six records go in and four variables must come out: the deleted BootOrder and the older Timeout
// are dropped.
TEST_F(VariableStoreFile, LiveCopiesOfBothHeaderKinds) {
  for (bool Authenticated : {true, false}) {
    SCOPED_TRACE(Authenticated ? "authenticated" : "plain");
    STORE Store(Authenticated);
    // States change by clearing bits, as flash allows without an erase: 0x3F is added, 0x3E in
    // deletion, 0x3C deleted. This stale copy comes first, so a reader that ignored the state
    // would find the wrong order.
    Store.Add(u"BootOrder", Global, 7, {0x01, 0x00}, storeimage::DELETED);
    Store.Add(u"BootOrder", Global, 7, {0x02, 0x00, 0x01, 0x00});
    // A copy whose deletion was under way when power went: the added copy
    // after it wins; alone it is still the variable.
    Store.Add(u"Timeout", Global, 7, {0x05, 0x00}, storeimage::ADDED_IN_DELETION);
    Store.Add(u"Timeout", Global, 7, {0x03, 0x00});
    // Has no later added copy, so the half-deleted one must still be reported, with its attributes
    // 3.
    Store.Add(u"QV_BootOptions", Vendor, 3, {1, 0, 0, 0, 1, 0}, storeimage::ADDED_IN_DELETION);
    // A header with a data size of 0 is a valid variable and must not be taken for a malformed
    // one.
    Store.Add(u"Empty", Vendor, 7, {});
    bootvars::VARIABLE_SOURCE Source = bootvars::ParseVariableStore(Store.Image);
    ASSERT_TRUE(Source.Readable);
    EXPECT_EQ(Source.Format, Authenticated ? "authenticated variable store" : "variable store");
    EXPECT_EQ(Problems(Source), "");
    ASSERT_EQ(Source.Variables.size(), 4u);
    ASSERT_NE(Find(Source, u"BootOrder"), nullptr);
    EXPECT_EQ(Find(Source, u"BootOrder")->Data, (Bytes{0x02, 0x00, 0x01, 0x00}));
    EXPECT_EQ(Find(Source, u"BootOrder")->Attributes, 7u);
    EXPECT_EQ(Find(Source, u"Timeout")->Data, (Bytes{0x03, 0x00}));
    ASSERT_NE(Find(Source, u"QV_BootOptions", Vendor), nullptr);
    EXPECT_EQ(Find(Source, u"QV_BootOptions", Vendor)->Attributes, 3u);
    EXPECT_TRUE(Find(Source, u"Empty", Vendor)->Data.empty());
  }
}

// Readable is false when the volume or store header cannot be used. Otherwise one problem is
// reported and the variables that could still be read are kept: an oversized first record stops
// the reading with 0, while a name without its NUL costs just that variable and leaves 1.
TEST_F(VariableStoreFile, MalformedFilesAreSaidPlainly) {
  struct CASE {
    const char *Name;
    std::function<void(Bytes &)> Damage;
    bool Readable;
    const char *Problem;  // a part of the one problem reported
    size_t Variables;
  } Cases[] = {
      {"no volume signature", [](Bytes &B) { B[40] = 'X'; }, false, "no firmware volume: expected \"_FVH\" at byte 0x28", 0},
      {"too short for a volume", [](Bytes &B) { B.resize(40); }, false, "no firmware volume", 0},
      {"unknown store GUID", [](Bytes &B) { B[0x48] ^= 0xFF; }, false, "variable store header at byte 0x48 has GUID", 0},
      {"header length past the volume", [](Bytes &B) { storeimage::Put16(B, 48, 0xFFF0); }, false,
       "volume header length 65520 at byte 0x30; expected 64 to", 0},
      {"volume longer than the file", [](Bytes &B) { storeimage::Put32(B, 32, 0x100000); }, true,
       "volume claims 1048576 bytes, the file has 8192", 2},
      {"store size past the volume", [](Bytes &B) { storeimage::Put32(B, 0x48 + 16, 0x7FFFFFFF); }, true,
       "variable store size 2147483647; expected 28 to 8120", 2},
      {"not formatted", [](Bytes &B) { B[0x48 + 20] = 0xFF; }, true, "variable store format 0xFF, state 0xFE", 2},
      {"data size past the store", [](Bytes &B) { storeimage::Put32(B, 0x64 + 40, 0x10000); }, true,
       "variable header at byte 0x64 claims a 20-byte name and 65536 bytes of data", 0},
      {"name without NUL", [](Bytes &B) { B[0x64 + 60 + 18] = 'X'; }, true,
       "variable at byte 0x64: name of 20 bytes is not a NUL-terminated UTF-16 string of at least one character", 1},
      {"garbage after the variables", [](Bytes &B) { B[0x11C] = 0x12; }, true,
       "bytes 12 FF at byte 0x11C where a variable header (AA 55) or free space (FF FF) was expected", 2},
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    STORE Store(true);
    // The damage offsets depend on this layout. Headers end at 0x64; the record takes 60 + 20 + 2
    // = 82 bytes to 0xB6 and is padded to 0xB8. The next takes 60 + 18 + 20 = 98 to 0x11A, padded
    // to 0x11C, where the garbage case writes. Changing a name or data size here moves them.
    Store.Add(u"BootOrder", Global, 7, {0x01, 0x00});       // at 0x64
    Store.Add(u"Boot0001", Global, 7, Bytes(20, 0xAA));     // at 0xB8, ends at 0x11A
    Case.Damage(Store.Image);
    bootvars::VARIABLE_SOURCE Source = bootvars::ParseVariableStore(Store.Image);
    EXPECT_EQ(Source.Readable, Case.Readable);
    // Exactly one problem is expected, so a single damaged field must not set off follow-up
    // messages.
    ASSERT_EQ(Source.Problems.size(), 1u) << Problems(Source);
    EXPECT_NE(Source.Problems[0].find(Case.Problem), std::string::npos) << Source.Problems[0];
    EXPECT_EQ(Source.Variables.size(), Case.Variables);
  }
}

TEST_F(VariableStoreFile, AMissingFileCannotBeRead) {
  bootvars::VARIABLE_SOURCE Source = bootvars::ReadVariableStoreFile("/nonexistent/vars.fd");
  EXPECT_FALSE(Source.Readable);
  ASSERT_EQ(Source.Problems.size(), 1u);
  EXPECT_EQ(Source.Problems[0], "/nonexistent/vars.fd: cannot be opened");
}

// The store OVMF left after the refresh scenario: its own options, and one
// option of the driver per disk with the trailer.
TEST_F(VariableStoreFile, ReadsTheStoreOfARealOvmfRun) {
  bootvars::VARIABLE_SOURCE Source = bootvars::ReadVariableStoreFile(BOOTVARS_TEST_DATA "/refresh-store.fd");
  ASSERT_TRUE(Source.Readable);
  EXPECT_EQ(Source.Format, "authenticated variable store");
  EXPECT_EQ(Problems(Source), "");
  const auto *Order = Find(Source, u"BootOrder");
  ASSERT_NE(Order, nullptr);
  // Options 0000, 0002, 0001, 0003, 0004 as little-endian pairs; the report test on the same file
  // expects its options in this order.
  EXPECT_EQ(Order->Data, (Bytes{0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x03, 0x00, 0x04, 0x00}));
  const auto *Disk = Find(Source, u"Boot0003");
  ASSERT_NE(Disk, nullptr);
  EXPECT_EQ(Disk->Attributes, 7u);
  // Flags 0x10 (fixed device), then the signature "ISVQ".
  Bytes Tail(Disk->Data.end() - 8, Disk->Data.end());
  EXPECT_EQ(Tail, (Bytes{0x10, 0x00, 0x00, 0x00, 0x49, 0x53, 0x56, 0x51}));
}

// Gives each test its own path in the temporary directory and removes it afterwards.
class EfivarfsDirectory : public sim::MachineTest {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes running at the same time apart. The directory
    // is cleared but not created here: WriteFile makes it when needed, and the write-out test
    // starts without one.
    Directory = std::filesystem::temp_directory_path() /
                ("bootvars-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Directory);
  }
  void TearDown() override {
    std::filesystem::remove_all(Directory);
    MachineTest::TearDown();
  }
  void WriteFile(const std::string &Name, const Bytes &Contents) {
    std::filesystem::create_directories(Directory);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test reads it. Binary mode keeps the bytes unaltered.
    std::ofstream(Directory / Name, std::ios::binary).write(reinterpret_cast<const char *>(Contents.data()),
                                                            static_cast<std::streamsize>(Contents.size()));
  }
  std::filesystem::path Directory;
};

// Two of the six entries are valid, one of them with its GUID in upper case. The others fail in
// different ways: too few bytes for the attributes, no room for a GUID, a GUID with non-hex
// digits, and a directory.
TEST_F(EfivarfsDirectory, FilesAreAttributesThenData) {
  WriteFile("BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c", {0x07, 0x00, 0x00, 0x00, 0x03, 0x00});
  WriteFile("QV_BootOptions-FB3B9ECE-4ABA-4933-B49D-B4D67D892351", {0x03, 0x00, 0x00, 0x00, 0x01});
  WriteFile("Short-8be4df61-93ca-11d2-aa0d-00e098032b8c", {0x07, 0x00});
  WriteFile("no-guid-here", {0x07, 0x00, 0x00, 0x00});
  WriteFile("Bad-8be4df61-93ca-11d2-aa0d-00e098032bXX", {0x07, 0x00, 0x00, 0x00});
  std::filesystem::create_directories(Directory / "sub-8be4df61-93ca-11d2-aa0d-00e098032b8c");
  bootvars::VARIABLE_SOURCE Source = bootvars::ReadEfivarfs(Directory.string());
  ASSERT_TRUE(Source.Readable);
  ASSERT_EQ(Source.Variables.size(), 2u);
  EXPECT_EQ(Find(Source, u"BootOrder")->Data, (Bytes{0x03, 0x00}));
  EXPECT_EQ(Find(Source, u"QV_BootOptions", Vendor)->Attributes, 3u);
  // The expected order is by character code, upper case before lower case. Directory iteration has
  // no fixed order, so this comparison relies on the reader sorting the names.
  EXPECT_EQ(Problems(Source),
            "Bad-8be4df61-93ca-11d2-aa0d-00e098032bXX: name does not end in a GUID\n"
            "Short-8be4df61-93ca-11d2-aa0d-00e098032b8c: holds 2 bytes; expected the 4-byte attributes first\n"
            "no-guid-here: name is not Name-GUID\n"
            "sub-8be4df61-93ca-11d2-aa0d-00e098032b8c: not a regular file, skipped\n");
}

TEST_F(EfivarfsDirectory, AMissingDirectoryCannotBeRead) {
  bootvars::VARIABLE_SOURCE Source = bootvars::ReadEfivarfs((Directory / "absent").string());
  EXPECT_FALSE(Source.Readable);
  EXPECT_EQ(Source.Problems.size(), 1u);
}

TEST_F(EfivarfsDirectory, AStoreWrittenOutReadsBackTheSame) {
  STORE Store(true);
  Store.Add(u"BootOrder", Global, 7, {0x01, 0x00});
  // Checks a name outside ASCII, and attributes 0x27, which add time-based authenticated write
  // access (0x20) to the usual 7.
  Store.Add(u"Sp\u00E4ter", Vendor, 0x27, {0xAB});
  Store.Add(u"../../escape", Vendor, 7, {0x01});
  bootvars::VARIABLE_SOURCE Source = bootvars::ParseVariableStore(Store.Image);
  ASSERT_EQ(Source.Variables.size(), 3u);
  // Hides the helper function of the same name for the rest of this test.
  std::vector<std::string> Problems;
  size_t Written = 0;
  // Succeeds although one of the three variables is skipped; the skip shows in Problems and in the
  // count of 2.
  ASSERT_TRUE(bootvars::WriteEfivarfs(Directory.string(), Source.Variables, &Problems, &Written));
  EXPECT_EQ(Written, 2u);
  // A name that would leave the directory is not a file name.
  ASSERT_EQ(Problems.size(), 1u);
  EXPECT_EQ(Problems[0],
            "variable \"../../escape\" (FB3B9ECE-4ABA-4933-B49D-B4D67D892351): name cannot be a file name, not written");
  EXPECT_TRUE(std::filesystem::exists(Directory / "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c"));
  bootvars::VARIABLE_SOURCE Back = bootvars::ReadEfivarfs(Directory.string());
  ASSERT_EQ(Back.Variables.size(), 2u);
  EXPECT_EQ(Find(Back, u"BootOrder")->Data, (Bytes{0x01, 0x00}));
  ASSERT_NE(Find(Back, u"Sp\u00E4ter", Vendor), nullptr);
  EXPECT_EQ(Find(Back, u"Sp\u00E4ter", Vendor)->Attributes, 0x27u);
}

}  // namespace

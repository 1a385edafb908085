/** @file
  The HII database model: every string block kind numbered as the HII
  format defines, malformed packages refused, and GetString/GetLanguages
  with the UEFI size and status rules.
**/
#include <cstring>

#include "sim/MachineTest.h"
#include "sim/devices/HiiDatabase.h"

namespace {

// A string package for Tag whose string blocks are Blocks.
sim::Bytes StringPackage(const std::string &Tag, const sim::Bytes &Blocks) {
  // The fixed part is 46 bytes, followed by the language tag and its null: "en-US" gives 46 + 5 +
  // 1 = 52.
  const size_t Header = 46 + Tag.size() + 1;
  sim::Bytes Package(Header, 0);
  const size_t Size = Header + Blocks.size();
  // The length field has 24 bits, low byte first, with the package type in the fourth byte. Byte 2
  // stays zero, so a package built here must be shorter than 65,536 bytes.
  Package[0] = static_cast<uint8_t>(Size);
  Package[1] = static_cast<uint8_t>(Size >> 8);
  Package[3] = 0x04;
  // The header size and the offset of the string blocks are equal, since the blocks follow the tag
  // directly. Only the low byte of each is written, so the tag may have at most 208 characters.
  Package[4] = Package[8] = static_cast<uint8_t>(Header);
  Package[44] = 1;
  // The tag's terminating null is not copied; it comes from the zero fill above.
  std::memcpy(Package.data() + 46, Tag.c_str(), Tag.size());
  Package.insert(Package.end(), Blocks.begin(), Blocks.end());
  return Package;
}

sim::Bytes PackageList(const std::vector<sim::Bytes> &Packages) {
  // Every list gets the same GUID, 16 bytes of 0x42. The test of duplicate registration relies on
  // this.
  sim::Bytes List(16, 0x42);
  // Starts with what every list has: 16 bytes of GUID, 4 of length and 4 of end package.
  size_t Total = 24;
  for (const sim::Bytes &Package : Packages) Total += Package.size();
  for (int Shift = 0; Shift < 32; Shift += 8) List.push_back(static_cast<uint8_t>(Total >> Shift));
  for (const sim::Bytes &Package : Packages) List.insert(List.end(), Package.begin(), Package.end());
  // The end package is a bare header with length 4 and type 0xDF.
  List.insert(List.end(), {0x04, 0x00, 0x00, 0xDF});
  return List;
}

TEST(HiiStringBlocks, EveryBlockKindIsNumbered) {
  // IDs start at 1 and each string takes the next one. A skip block moves the counter without
  // adding a string: after ID 9, the skip of 2 leads to 12 and the skip of 3 to 15.
  const sim::Bytes Blocks = {
      0x10, 'a', 0x00,                          // 1 SCSU
      0x11, 0x07, 'b', 0x00,                    // 2 SCSU with font
      0x12, 0x02, 0x00, 'c', 0x00, 'd', 0x00,   // 3, 4 SCSU strings
      0x13, 0x07, 0x01, 0x00, 'e', 0x00,        // 5 SCSU strings with font
      0x14, 'f', 0x00, 0x00, 0x00,              // 6 UCS-2
      0x15, 0x07, 'g', 0x00, 0x00, 0x00,        // 7 UCS-2 with font
      0x16, 0x01, 0x00, 'h', 0x00, 0x00, 0x00,  // 8 UCS-2 strings
      0x17, 0x07, 0x01, 0x00, 'i', 0x00, 0x00, 0x00,  // 9 UCS-2 strings with font
      0x22, 0x02,                               // 10, 11 skipped
      0x21, 0x03, 0x00,                         // 12..14 skipped
      0x20, 0x06, 0x00,                         // 15 duplicates 6
      0x30, 0x40, 0x04, 0xAA,                   // extended blocks: no strings
      0x31, 0x40, 0x05, 0x00, 0xBB,
      0x32, 0x40, 0x07, 0x00, 0x00, 0x00, 0xCC,
      0x14, 'j', 0x00, 0x00, 0x00,              // 16
      0x00,
  };
  sim::Bytes Package = StringPackage("en-US", Blocks);
  std::optional<sim::HiiStringPackage> Parsed = sim::ParseHiiStringPackage(Package.data(), Package.size());
  ASSERT_TRUE(Parsed);
  EXPECT_EQ(Parsed->Language, "en-US");
  // IDs 10 to 14 must be absent, not empty. ID 15 repeats the text of 6, and "j" at 16 shows that
  // the three extended blocks were stepped over without using up an ID.
  std::map<uint16_t, std::u16string> Expected = {{1, u"a"}, {2, u"b"}, {3, u"c"},  {4, u"d"},  {5, u"e"},  {6, u"f"},
                                                 {7, u"g"}, {8, u"h"}, {9, u"i"}, {15, u"f"}, {16, u"j"}};
  EXPECT_EQ(Parsed->Strings, Expected);
}

TEST(HiiStringBlocks, MalformedPackagesAreRefused) {
  // Each package breaks one rule while its outer header stays consistent, so the refusal has to
  // come from reading the blocks. In the last case the skips add 65,535 and 1 to a starting ID of
  // 1, which is more than 16 bits can hold.
  const std::vector<std::pair<const char *, sim::Bytes>> Cases = {
      {"no end block", StringPackage("en", {0x14, 'a', 0x00, 0x00, 0x00})},
      {"string without null", StringPackage("en", {0x14, 'a', 0x00})},
      {"unknown block", StringPackage("en", {0x05, 0x00})},
      {"extended length below its header", StringPackage("en", {0x30, 0x40, 0x01, 0x00})},
      {"extended past the end", StringPackage("en", {0x31, 0x40, 0xFF, 0x00, 0x00})},
      {"skip past the last ID", StringPackage("en", {0x21, 0xFF, 0xFF, 0x21, 0x01, 0x00, 0x00})},
  };
  for (const auto &[Name, Package] : Cases) {
    SCOPED_TRACE(Name);
    EXPECT_FALSE(sim::ParseHiiStringPackage(Package.data(), Package.size()));
  }
  sim::Bytes NoTag = StringPackage("en", {0x00});
  // Clears the first character of the tag, which leaves an empty language name.
  NoTag[46] = 0;
  EXPECT_FALSE(sim::ParseHiiStringPackage(NoTag.data(), NoTag.size()));
  sim::Bytes List = PackageList({StringPackage("en", {0x00})});
  // Offset 20 is the low length byte of the first package, right after the GUID and the list
  // length. A length of 2 cannot cover the 4-byte package header.
  List[20] = 0x02;  // a package shorter than its header
  EXPECT_FALSE(sim::ParseHiiPackageList(List.data(), List.size()));
  List = PackageList({});
  // The list's length field still counts the 4 bytes removed here.
  List.resize(List.size() - 4);  // no end package
  EXPECT_FALSE(sim::ParseHiiPackageList(List.data(), List.size()));
}

class HiiStringService : public sim::BootedMachineTest {
 protected:
  void SetUp() override {
    // Added ahead of the base SetUp so that the machine already has the database when it boots.
    Hii = &Sim.Add<sim::HiiDatabase>();
    sim::BootedMachineTest::SetUp();
    // English has two strings and French has one. The uneven count lets the tests tell an ID
    // missing in one language from an ID missing in all of them.
    ASSERT_EQ(Hii->Register(PackageList({StringPackage("en-US", {0x14, 'h', 0, 'i', 0, 0, 0, 0x14, 'x', 0, 0, 0, 0}),
                                         StringPackage("fr-FR", {0x14, 's', 0, 'a', 0, 'l', 0, 'u', 0, 't', 0, 0, 0,
                                                                 0x00})}),
                            nullptr, &List),
              EFI_SUCCESS);
  }
  sim::HiiDatabase *Hii = nullptr;
  EFI_HII_HANDLE List = nullptr;
};

TEST_F(HiiStringService, GetStringFollowsTheSizeAndLanguageRules) {
  UINTN Size = 0;
  EXPECT_EQ(Hii->GetString("fr-FR", List, 1, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  // Sizes are in bytes and include the null: "salut" is 6 characters of 2 bytes, so 12.
  EXPECT_EQ(Size, 12u);
  CHAR16 Buffer[8] = {};
  // One byte short must fail in the same way. The call sets Size to 12, and the next call succeeds
  // with that value.
  Size = 11;
  EXPECT_EQ(Hii->GetString("fr-FR", List, 1, Buffer, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 12u);
  // The tag is matched without regard to case.
  EXPECT_EQ(Hii->GetString("FR-fr", List, 1, Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(Buffer)), u"salut");
  // ID 2 exists in English only, so the language is at fault; ID 3 below exists in no language, so
  // the string is not found.
  EXPECT_EQ(Hii->GetString("fr-FR", List, 2, Buffer, &Size), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(Hii->GetString("de-DE", List, 1, Buffer, &Size), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(Hii->GetString("en-US", List, 3, Buffer, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Hii->GetString("en-US", reinterpret_cast<EFI_HII_HANDLE>(0x5), 1, Buffer, &Size), EFI_NOT_FOUND);
  // A null buffer is a size query only when Size is 0, as in the first call. With any room claimed
  // it is a parameter error, even though 4 bytes would be too few for "hi".
  Size = 4;
  EXPECT_EQ(Hii->GetString("en-US", List, 1, nullptr, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Hii->GetString(nullptr, List, 1, Buffer, &Size), EFI_INVALID_PARAMETER);
}

TEST_F(HiiStringService, GetLanguagesAndTheDuplicateRefusal) {
  UINTN Size = 0;
  EXPECT_EQ(Hii->GetLanguages(List, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  // Languages are one-byte characters joined by semicolons: 11 for "en-US;fr-FR" and one for the
  // null.
  EXPECT_EQ(Size, 12u);
  char Languages[12] = {};
  EXPECT_EQ(Hii->GetLanguages(List, Languages, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Languages, "en-US;fr-FR");
  EFI_HII_HANDLE Second = nullptr;
  // Carries the same GUID as the list from SetUp. It is refused for the same null driver handle
  // but accepted for another one, so the pair of GUID and driver handle has to be unique.
  const sim::Bytes Same = PackageList({StringPackage("de", {0x00})});
  EXPECT_EQ(Hii->Register(Same, nullptr, &Second), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Hii->Register(Same, Sim.CoreImageHandle(), &Second), EFI_SUCCESS);
  // What the model leaves out answers as the service tables' missing members do.
  Size = 0;
  EXPECT_EQ(Hii->Database()->ListPackageLists(Hii->Database(), 0, nullptr, &Size, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Sim.UnsupportedCalls(), std::vector<std::string>{"HiiDatabase.ListPackageLists"});
}

}  // namespace

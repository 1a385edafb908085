/** @file
  The compile-time string package builder against literal bytes, and the
  driver's hotkey list as the firmware's HII parser reads it.
**/
#include <gtest/gtest.h>

#include "hotkeys/HotkeyStrings.h"
#include "sim/devices/HiiDatabase.h"
#include "strings/StringPackageList.h"

namespace {

constexpr const CHAR16 *kOne[] = {u"Ab"};
constexpr const CHAR16 *kTwo[] = {u"x", u"\u00E9"};
constexpr HII_LANGUAGE_TEXTS kSmallTexts[] = {{"en-US", kOne}, {"fr", kTwo}};
constinit const auto kSmallList = BuildStringPackageList<kSmallTexts>();

TEST(StringPackageList, LaysOutStandardStringPackages) {
  // clang-format off
  const sim::Bytes Expected = {
      // en-US: a 52-byte header, one string
      0x3C, 0x00, 0x00, 0x04,                          // length 60, type strings
      0x34, 0x00, 0x00, 0x00,                          // HdrSize 52
      0x34, 0x00, 0x00, 0x00,                          // StringInfoOffset 52
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // LanguageWindow
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x01, 0x00,                                      // LanguageName: string 1
      'e', 'n', '-', 'U', 'S', 0x00,
      0x14, 'A', 0x00, 'b', 0x00, 0x00, 0x00,          // UCS-2 string 1
      0x00,                                            // end
      // fr: a 49-byte header, two strings
      0x3C, 0x00, 0x00, 0x04,
      0x31, 0x00, 0x00, 0x00,
      0x31, 0x00, 0x00, 0x00,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x01, 0x00,
      'f', 'r', 0x00,
      0x14, 'x', 0x00, 0x00, 0x00,
      0x14, 0xE9, 0x00, 0x00, 0x00,
      0x00,
  };
  // clang-format on
  ASSERT_EQ(StringPackagesSize(kSmallList.Bytes), Expected.size());
  sim::Bytes Packages(Expected.size() + 1, 0xA5);
  EXPECT_EQ(WriteStringPackages(kSmallList.Bytes, Packages.data()), Packages.data() + Expected.size());
  EXPECT_EQ(Packages.back(), 0xA5) << "nothing written past the packages";
  Packages.pop_back();
  EXPECT_EQ(Packages, Expected);
}

// Phrases the texts repeat: the longest one that fits is taken at each
// place, a phrase may hold any character, and one that no text holds
// changes nothing.
constexpr const CHAR16 *kRepeating[] = {u"ab ab", u"\u00E9t\u00E9 ab", u"x\u4E2Dab"};
constexpr const CHAR16 *kRepeated[] = {u"ab", u"ab a", u"\u4E2Da", u"unused"};
constexpr HII_SHARED_PHRASES kPhrases(kRepeated);
constexpr HII_LANGUAGE_TEXTS kRepeatingTexts[] = {{"en", kRepeating}};
constinit const auto kWithPhrases = BuildStringPackageList<kRepeatingTexts, kPhrases>();
constinit const auto kWithoutPhrases = BuildStringPackageList<kRepeatingTexts>();

sim::Bytes Expanded(const UINT8 *Carried) {
  sim::Bytes Packages(StringPackagesSize(Carried));
  EXPECT_EQ(WriteStringPackages(Carried, Packages.data()), Packages.data() + Packages.size());
  return Packages;
}

TEST(StringPackageList, SharedPhrasesExpandToTheTextsThatHoldThem) {
  // clang-format off
  const sim::Bytes Expected = {
      0x59, 0x00, 0x00, 0x04,                          // length 89, type strings
      0x31, 0x00, 0x00, 0x00,                          // HdrSize 49
      0x31, 0x00, 0x00, 0x00,                          // StringInfoOffset 49
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // LanguageWindow
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x01, 0x00,                                      // LanguageName: string 1
      'e', 'n', 0x00,
      0x14, 'a', 0, 'b', 0, ' ', 0, 'a', 0, 'b', 0, 0, 0,
      0x14, 0xE9, 0, 't', 0, 0xE9, 0, ' ', 0, 'a', 0, 'b', 0, 0, 0,
      0x14, 'x', 0, 0x2D, 0x4E, 'a', 0, 'b', 0, 0, 0,
      0x00,                                            // end
  };
  // clang-format on
  EXPECT_EQ(Expanded(kWithPhrases.Bytes), Expected);
  EXPECT_EQ(Expanded(kWithoutPhrases.Bytes), Expected);
  // The texts carry the codes of "ab a", "ab" and "\u4E2Da"; the phrases
  // follow the end of the languages.
  // clang-format off
  const sim::Bytes Carried = {
      'e', 'n', 0x00, 3,
      0x02, 'b', 0x00,
      0xC3, 0xA9, 't', 0xC3, 0xA9, ' ', 0x01, 0x00,
      'x', 0x03, 'b', 0x00,
      0x00,
      'a', 'b', 0x00,
      'a', 'b', ' ', 'a', 0x00,
      0xE4, 0xB8, 0xAD, 'a', 0x00,
      'u', 'n', 'u', 's', 'e', 'd', 0x00,
  };
  // clang-format on
  EXPECT_EQ(sim::Bytes(std::begin(kWithPhrases.Bytes), std::end(kWithPhrases.Bytes)), Carried);
}

// The carried list expanded and wrapped the way the firmware receives it:
// header, the packages, the end package.
sim::Bytes AsPackageList(const UINT8 *Carried) {
  sim::Bytes Packages(StringPackagesSize(Carried));
  WriteStringPackages(Carried, Packages.data());
  const UINT32 Total = static_cast<UINT32>(20 + Packages.size() + 4);
  sim::Bytes List(16, 0x5A);
  for (int Shift = 0; Shift < 32; Shift += 8) List.push_back(static_cast<UINT8>(Total >> Shift));
  List.insert(List.end(), Packages.begin(), Packages.end());
  List.insert(List.end(), {0x04, 0x00, 0x00, 0xDF});
  return List;
}

TEST(StringPackageList, HotkeyListHoldsFourteenLanguagesAndTheEnglishLabels) {
  const sim::Bytes Image = AsPackageList(gHotkeyStringPackageList);
  std::optional<sim::HiiPackageList> List = sim::ParseHiiPackageList(Image.data(), Image.size());
  ASSERT_TRUE(List);
  struct Row {
    const char *Language;
    const char16_t *Name;
  };
  const Row Rows[] = {{"en-US", u"English"},   {"zh-TW", u"繁体中文"},   {"zh-CN", u"简体中文"},
                      {"sv-SV", u"Svenska"},   {"pt-PT", u"Português"},  {"no-NO", u"Norsk"},
                      {"nl-BE", u"Nederlands"}, {"ja-JA", u"にほんご"},   {"it-IT", u"Italiano"},
                      {"fr-FR", u"Français"},  {"fi-FI", u"Suomi"},      {"es-ES", u"Español"},
                      {"de-DE", u"Deutsch"},   {"da-DA", u"Dansk"}};
  ASSERT_EQ(List->StringPackages.size(), std::size(Rows));
  for (size_t Index = 0; Index < std::size(Rows); Index++) {
    const sim::HiiStringPackage &Package = List->StringPackages[Index];
    SCOPED_TRACE(Rows[Index].Language);
    EXPECT_EQ(Package.Language, Rows[Index].Language);
    EXPECT_EQ(Package.LanguageName, 1);
    std::map<uint16_t, std::u16string> Expected = {{1, Rows[Index].Name}};
    if (Index == 0) {
      Expected[2] = u"Start Intel\u00AE CIRA (F4)";
      Expected[3] = u"ME Setup (F6)";
    }
    EXPECT_EQ(Package.Strings, Expected);
  }
}

}  // namespace

/** @file
  Registering carried string lists and looking strings up: the wrapped
  list the database receives, the database's refusal of a second list
  under the same GUID and handle, the language choice, and HII String
  protocols that answer badly.
**/
#include <cstring>

#include "StringsFixture.h"
#include "core/DriverGuids.h"
#include "hotkeys/HotkeyStrings.h"
#include "strings/BestLanguage.h"
#include "strings/HiiStrings.h"
#include "strings/StringPackageList.h"

namespace {

constexpr const CHAR16 *kA[] = {u"A"};
constexpr HII_LANGUAGE_TEXTS kListA[] = {{"xx", kA}};
constinit const auto kCarriedA = BuildStringPackageList<kListA>();
constexpr const CHAR16 *kB[] = {u"B"};
constexpr HII_LANGUAGE_TEXTS kListB[] = {{"yy", kB}};
constinit const auto kCarriedB = BuildStringPackageList<kListB>();

// A database that keeps a copy of the list it is given.
struct CapturingDatabase {
  static inline sim::Bytes Received;
  static inline EFI_HANDLE ReceivedHandle = nullptr;
  static EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL *, const EFI_HII_PACKAGE_LIST_HEADER *List,
                                          EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
    const auto *Bytes = reinterpret_cast<const UINT8 *>(List);
    Received.assign(Bytes, Bytes + List->PackageLength);
    ReceivedHandle = DriverHandle;
    *Handle = reinterpret_cast<EFI_HII_HANDLE>(0x1234);
    return EFI_SUCCESS;
  }
};

using AddStringPackagesTest = StringsTest;

constexpr const CHAR16 *kFrench[] = {u"Nom"};
constexpr const CHAR16 *kBritish[] = {u"Name", u"Colour"};
constexpr const CHAR16 *kAmerican[] = {u"Name", u"Color"};
constexpr HII_LANGUAGE_TEXTS kThreeLanguages[] = {{"fr-FR", kFrench}, {"en-GB", kBritish}, {"en-US", kAmerican}};
constinit const auto kCarriedThree = BuildStringPackageList<kThreeLanguages>();

TEST_F(AddStringPackagesTest, WrapsTheCarriedPackagesIntoOneList) {
  EFI_HII_DATABASE_PROTOCOL Capture{};
  Capture.NewPackageList = CapturingDatabase::NewPackageList;
  gDriverState.HiiDatabase = &Capture;
  const VOID *const Lists[] = {kCarriedA.Bytes, kCarriedB.Bytes, nullptr};
  EFI_HANDLE Device = Sim.DriverImageHandle();
  EXPECT_EQ(AddStringPackages(&gManageabilityDriverGuid, Device, Lists), reinterpret_cast<EFI_HII_HANDLE>(0x1234));

  sim::Bytes Expected = {0x0D, 0x90, 0x7C, 0xD7, 0xC7, 0xA1, 0xC5, 0x41,
                         0xB9, 0x89, 0x0C, 0x3D, 0x37, 0xFC, 0xA4, 0x32};
  // clang-format off
  Expected.insert(Expected.end(), {
      0x86, 0x00, 0x00, 0x00,                          // 20 (header) + 55 + 55 + 4 (end)
  });
  for (UINT8 Letter : {'x', 'y'}) {
    Expected.insert(Expected.end(), {
        0x37, 0x00, 0x00, 0x04,                        // length 55, type strings
        0x31, 0x00, 0x00, 0x00, 0x31, 0x00, 0x00, 0x00,  // HdrSize, StringInfoOffset 49
    });
    Expected.insert(Expected.end(), 32, 0x00);         // LanguageWindow
    Expected.insert(Expected.end(), {
        0x01, 0x00, Letter, Letter, 0x00,              // LanguageName 1, the tag
        0x14, static_cast<UINT8>(Letter == 'x' ? 'A' : 'B'), 0x00, 0x00, 0x00,
        0x00,
    });
  }
  // clang-format on
  Expected.insert(Expected.end(), {0x04, 0x00, 0x00, 0xDF});
  EXPECT_EQ(CapturingDatabase::Received, Expected);
  EXPECT_EQ(CapturingDatabase::ReceivedHandle, Device);
  // The assembled list was freed (the leak check), nothing else kept.
}

TEST_F(AddStringPackagesTest, NothingToRegisterOrNoMemoryGivesNull) {
  const VOID *const None[] = {nullptr};
  EXPECT_EQ(AddStringPackages(&gManageabilityDriverGuid, nullptr, None), nullptr);
  const UINT8 Empty[1] = {0};  // a carried list of no language
  const VOID *const OnlyEmpty[] = {Empty, nullptr};
  EXPECT_EQ(AddStringPackages(&gManageabilityDriverGuid, nullptr, OnlyEmpty), nullptr);
  Sim.Pool().FailAllocation(Sim.Pool().Attempts() + 1);
  const VOID *const Lists[] = {kCarriedA.Bytes, nullptr};
  EXPECT_EQ(AddStringPackages(&gManageabilityDriverGuid, nullptr, Lists), nullptr);
  EXPECT_TRUE(Hii->Lists().empty());
}

TEST_F(AddStringPackagesTest, SecondListUnderTheSameGuidAndHandleIsRefused) {
  const VOID *const Lists[] = {kCarriedA.Bytes, nullptr};
  EFI_HII_HANDLE First = AddStringPackages(&gManageabilityDriverGuid, nullptr, Lists);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(AddStringPackages(&gManageabilityDriverGuid, nullptr, Lists), nullptr);
  EFI_HII_HANDLE OnImage = AddStringPackages(&gManageabilityDriverGuid, Sim.DriverImageHandle(), Lists);
  EXPECT_NE(OnImage, nullptr);
  EXPECT_NE(OnImage, First);
  EXPECT_EQ(Hii->Lists().size(), 2u);
}

// The hotkey list registered, with the platform's language as each row says.
struct LanguageCase {
  const char *Name;
  std::optional<std::string> PlatformLang;  // bytes as stored
  const CHAR8 *Language;                    // given to GetStringInLanguage; null: GetLocalizedString
  EFI_STRING_ID Id;
  std::u16string Expected;
};

class LanguageChoice : public StringsTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageChoice, PicksTheBestLanguageOfTheList) {
  const LanguageCase &Case = GetParam();
  if (Case.PlatformLang) {
    SetPlatformLang(*Case.PlatformLang);
  }
  EFI_HII_HANDLE Handle = RegisterHotkeyStrings();
  ASSERT_NE(Handle, nullptr);
  CHAR16 *String = Case.Language == nullptr ? GetLocalizedString(Handle, Case.Id)
                                            : GetStringInLanguage(Handle, Case.Id, Case.Language);
  EXPECT_EQ(Take(String), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    HotkeyList, LanguageChoice,
    ::testing::Values(
        LanguageCase{"FrenchLabelFallsBackToEnglish", std::string("fr-FR\0", 6), nullptr, 2,
                     u"Start Intel\u00AE CIRA (F4)"},
        LanguageCase{"FrenchName", std::string("fr-FR\0", 6), nullptr, 1, u"Français"},
        LanguageCase{"NoPlatformLangTakesTheFirstLanguage", std::nullopt, nullptr, 1, u"English"},
        LanguageCase{"AustrianGermanCutBackToGerman", std::string("de-AT\0", 6), nullptr, 1, u"Deutsch"},
        LanguageCase{"BareEnglishMatchesEnUs", std::string("en\0", 3), nullptr, 3, u"ME Setup (F6)"},
        LanguageCase{"BareChineseTakesTheFirstChinese", std::string("zh\0", 3), nullptr, 1, u"繁体中文"},
        LanguageCase{"UnterminatedPlatformLang", std::string("zh-CN"), nullptr, 1, u"简体中文"},
        LanguageCase{"PlatformLangCountsUpToItsSemicolon", std::string("it-IT;de-DE"), nullptr, 1, u"Italiano"},
        LanguageCase{"EmptyPlatformLangSkipped", std::string("\0", 1), nullptr, 1, u"English"},
        LanguageCase{"UnknownPlatformLangTakesTheFirstLanguage", std::string("ko-KR\0", 6), nullptr, 1, u"English"},
        LanguageCase{"GivenLanguageBeforePlatformLang", std::string("fr-FR\0", 6), "es-ES", 1, u"Español"},
        LanguageCase{"GivenLanguageCutBack", std::nullopt, "da-DK", 1, u"Dansk"},
        LanguageCase{"LabelOnlyInEnglishNotInTheGivenLanguage", std::nullopt, "fr-FR", 2, u"<null>"},
        LanguageCase{"UnknownStringId", std::nullopt, nullptr, 9, u"<null>"}),
    [](const ::testing::TestParamInfo<LanguageCase> &Info) { return std::string(Info.param.Name); });

TEST_F(StringsTest, SupportedLanguagesInListOrder) {
  EFI_HII_HANDLE Handle = RegisterHotkeyStrings();
  ASSERT_NE(Handle, nullptr);
  CHAR8 *Languages = GetSupportedLanguages(Handle);
  ASSERT_NE(Languages, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(Languages),
               "en-US;zh-TW;zh-CN;sv-SV;pt-PT;no-NO;nl-BE;ja-JA;it-IT;fr-FR;fi-FI;es-ES;de-DE;da-DA");
  FreePool(Languages);
  EXPECT_EQ(GetSupportedLanguages(reinterpret_cast<EFI_HII_HANDLE>(0x77)), nullptr);
}

TEST_F(StringsTest, ForeignListUnderOurGuidIsLookedUpSafely) {
  // Another driver's list under the driver's GUID, on its own handle: an
  // SCSU string, a language tag that is a prefix of nothing we ask for.
  sim::Bytes Package = {0, 0, 0, 0x04, 48, 0, 0, 0, 48, 0, 0, 0};
  Package.resize(44, 0);
  Package.insert(Package.end(), {0x01, 0x00, 'q', 0x00, 0x10, 'h', 'i', 0x00, 0x00});
  Package[0] = static_cast<UINT8>(Package.size());
  sim::Bytes List(reinterpret_cast<const UINT8 *>(&gManageabilityDriverGuid),
                  reinterpret_cast<const UINT8 *>(&gManageabilityDriverGuid) + 16);
  const UINT32 Total = 24 + static_cast<UINT32>(Package.size());
  for (int Shift = 0; Shift < 32; Shift += 8) List.push_back(static_cast<UINT8>(Total >> Shift));
  List.insert(List.end(), Package.begin(), Package.end());
  List.insert(List.end(), {0x04, 0x00, 0x00, 0xDF});
  EFI_HII_HANDLE Foreign = nullptr;
  ASSERT_EQ(Hii->Register(List, Sim.CoreImageHandle(), &Foreign), EFI_SUCCESS);

  SetPlatformLang(std::string("de-DE", 5));
  EXPECT_EQ(Take(GetLocalizedString(Foreign, 1)), u"hi");
  EXPECT_EQ(Take(GetLocalizedString(Foreign, 2)), u"<null>");
  EXPECT_EQ(Take(GetStringInLanguage(Foreign, 1, "qq")), u"hi");
}

// A string the chosen language lacks comes in American English, not in the
// first English the list holds.
TEST_F(StringsTest, AMissingStringFallsBackToAmericanEnglish) {
  const VOID *const Lists[] = {kCarriedThree.Bytes, nullptr};
  EFI_HII_HANDLE Handle = AddStringPackages(&gManageabilityDriverGuid, nullptr, Lists);
  ASSERT_NE(Handle, nullptr);
  SetPlatformLang(std::string("fr-FR\0", 6));
  EXPECT_EQ(Take(GetLocalizedString(Handle, 1)), u"Nom");
  EXPECT_EQ(Take(GetLocalizedString(Handle, 2)), u"Color");
  gDriverState.HiiDatabase->RemovePackageList(gDriverState.HiiDatabase, Handle);
}

// HII String protocols that misbehave: every lookup ends in a clean null.
struct BadStrings {
  static inline UINTN ReportedSize = 0;
  static inline bool LieOnSecondCall = false;
  static inline bool FillEveryByte = false;
  static inline unsigned Calls = 0;
  static EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *, const CHAR8 *, EFI_HII_HANDLE, EFI_STRING_ID,
                                     CHAR16 *String, UINTN *Size, VOID **) {
    Calls++;
    if (String == nullptr || LieOnSecondCall) {
      *Size = ReportedSize;
      return EFI_BUFFER_TOO_SMALL;
    }
    // Fills the buffer without a terminator: whole characters, or every
    // byte of an odd size.
    if (FillEveryByte) {
      std::memset(String, 'Z', *Size);
      return EFI_SUCCESS;
    }
    for (UINTN Index = 0; Index < *Size / sizeof(CHAR16); Index++) String[Index] = u'Z';
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, CHAR8 *Languages,
                                        UINTN *Size) {
    if (Languages == nullptr) {
      *Size = 5;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Languages, "en-US", 5);  // no null
    return EFI_SUCCESS;
  }
};

TEST_F(StringsTest, BadStringSizesGiveNull) {
  EFI_HII_STRING_PROTOCOL Bad{};
  Bad.GetString = BadStrings::GetString;
  Bad.GetLanguages = BadStrings::GetLanguages;
  gDriverState.HiiString = &Bad;
  EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(0x1);

  BadStrings::ReportedSize = ~static_cast<UINTN>(0);
  EXPECT_EQ(GetStringInLanguage(Handle, 1, nullptr), nullptr);
  BadStrings::ReportedSize = static_cast<UINTN>(1) << 60;
  EXPECT_EQ(GetStringInLanguage(Handle, 1, nullptr), nullptr);
  BadStrings::ReportedSize = 8;
  BadStrings::LieOnSecondCall = true;
  EXPECT_EQ(GetStringInLanguage(Handle, 1, nullptr), nullptr);
  BadStrings::LieOnSecondCall = false;
  // An odd size and no terminator: the copy still ends within its block.
  BadStrings::ReportedSize = 7;
  EXPECT_EQ(Take(GetStringInLanguage(Handle, 1, nullptr)), u"ZZZ");
  // All seven bytes written: the last character is half the protocol's,
  // half the block's zero, and the terminator after it is still inside the
  // block (the sanitizer build sees any read beyond).
  BadStrings::FillEveryByte = true;
  EXPECT_EQ(Take(GetStringInLanguage(Handle, 1, nullptr)), u"\u5A5A\u5A5A\u5A5AZ");
  BadStrings::FillEveryByte = false;
}

// The choice itself, on lists no package of ours carries: tags of three
// subtags are cut back one subtag at a time, empty entries are passed over,
// and an entry shorter than the candidate never matches it.
struct BestCase {
  const char *Name;
  const char *Supported;
  const char *Candidate;
  const char *Expected;  // null: no choice
};

class BestLanguage : public StringsTest, public ::testing::WithParamInterface<BestCase> {};

TEST_P(BestLanguage, TakesTheFirstEntryThatBeginsWithTheLongestCut) {
  const BestCase &Case = GetParam();
  const LANGUAGE_CANDIDATE Candidates[] = {{Case.Candidate, ~static_cast<UINTN>(0)}};
  CHAR8 *Best = ChooseBestLanguage(Case.Supported, Candidates, 1);
  EXPECT_STREQ(reinterpret_cast<const char *>(Best), Case.Expected);
  FreePool(Best);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BestLanguage,
    ::testing::Values(BestCase{"CutAtTheLastSubtagFirst", "zh-Hans;zh-Hant-TW", "zh-Hant-HK", "zh-Hant-TW"},
                      BestCase{"EmptyEntriesPassedOver", ";;fr-CA;;", "fr", "fr-CA"},
                      BestCase{"ShorterEntryNeverMatches", "de;de-CH", "de-CH-1996", "de-CH"},
                      BestCase{"NothingLeftAfterTheCuts", "en-US;fr-FR", "x-klingon", nullptr}),
    [](const ::testing::TestParamInfo<BestCase> &Info) { return std::string(Info.param.Name); });

}  // namespace

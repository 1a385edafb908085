/** @file
  The pre-boot authentication dialogs and their string list: the lines
  each result shows in the platform language, the arguments of the dialog,
  Enter as the only key that ends it, the list's registration next to the
  hotkey list, and the list's bytes and languages.
**/
#include <cstring>

#include "support/PreBootMachine.h"
#include "core/DriverGuids.h"
#include "preboot/PreBootAuthDialog.h"
#include "preboot/PreBootAuthStrings.h"
#include "strings/HiiStrings.h"
#include "strings/StringPackageList.h"

namespace preboot_test {
namespace {

// Drives the dialogs through a whole boot: a test chooses the simulated launcher's result, starts
// the machine, queues key presses, boots the disk option and then examines the recorded dialog
// calls. Keys are queued before the boot because the dialog waits for them while the boot is
// running. The later tests turn to the strings behind the dialogs, first through AppendHiiString,
// then through the registered package list and finally through its expanded bytes.
class PreBootDialog : public PreBootMachine {};

struct DialogCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char *Name;
  EFI_STATUS Result;
  // Value of the setting with token 0x129. It decides whether EFI_NOT_FOUND shows a dialog; the
  // 0xFF0F rows show theirs with it off.
  bool NotFoundSetting;
  const char *Language;
  std::vector<std::u16string> Lines;  // empty: no dialog
};

class DialogLines : public PreBootDialog, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogLines, ShowTheResultsLinesInThePlatformLanguage) {
  const DialogCase &Case = GetParam();
  Launcher->Result = Case.Result;
  Sim.Pcd().SetBool(0x129, Case.NotFoundSetting);
  SetPlatformLang(Case.Language);
  Start();
  Sim.ConIn().Press(0, u'\r');
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  EXPECT_TRUE(TheOptionBooted());
  // The option boots whether or not there is a dialog, so that check comes first. Rows without
  // lines end here, since there is no call to examine.
  if (Case.Lines.empty()) {
    EXPECT_TRUE(Dialog->Calls.empty());
    return;
  }
  ASSERT_EQ(Dialog->Calls.size(), 1u);
  const sim::DialogCall &Call = Dialog->Calls[0];
  EXPECT_EQ(Call.Lines, Case.Lines);
  EXPECT_EQ(Call.Title, u"");
  // The dialog takes no line count from the array's type; a null entry after the last line ends
  // it.
  EXPECT_TRUE(Call.LineArrayNullTerminated);
  ASSERT_EQ(Call.Keys.size(), 1u);
  EXPECT_EQ(Call.Keys[0].ScanCode, 0);
  // Carriage return, the same character the test queued as Enter.
  EXPECT_EQ(Call.Keys[0].UnicodeChar, 0x000D);
  EXPECT_EQ(Call.Flag1, FALSE);
  EXPECT_EQ(Call.Value, 0u);
  EXPECT_EQ(Call.Flag2, TRUE);
  // The dialog comes after the application's bracket has closed.
  ASSERT_EQ(Interaction->Calls.size(), 2u);
}

// An error takes four lines, the most AppendHiiString accepts. The empty third entry is a line too
// and uses up one of the four.
const std::vector<std::u16string> kFrenchError = {
    u"L'application d'authentification de pré-démarrage a signalé une erreur.",
    u"Si le problème se reproduit, veuillez contacter un représentant du support QV.", u"",
    u"Appuyez sur la touche Entrée pour tenter de démarrer sans authentification."};
// The closing line is English because the Danish package carries the English text for it, as the
// language test below expects for string 5.
const std::vector<std::u16string> kDanishError = {
    u"Programmet til godkendelse før opstart rapporterede en fejl.",
    u"Hvis det sker igen, skal du kontakte en supportmedarbejder hos QV.", u"",
    u"Press Enter key to attempt boot without authenticating."};
// The not-found dialog has three lines: it leaves out the one about contacting support.
const std::vector<std::u16string> kFrenchNotFound = {
    u"L'application d'authentification de pré-démarrage est introuvable.", u"",
    u"Appuyez sur la touche Entrée pour tenter de démarrer sans authentification."};
const std::vector<std::u16string> kDanishNotFound = {u"Programmet til godkendelse før opstart blev ikke fundet.", u"",
                                                      u"Press Enter key to attempt boot without authenticating."};
const std::vector<std::u16string> kJapaneseNotFound = {u"プリブート認証アプリケーションが見つかりません。", u"",
                                                        u"認証せずに起動を試みるには、Enter キーを押してください。"};
const std::vector<std::u16string> kGermanError = {
    u"Die Anwendung zur Pre-Boot-Authentifizierung hat einen Fehler gemeldet.",
    u"Wenn der Fehler erneut auftritt, wenden Sie sich bitte an einen Supportmitarbeiter von QV.", u"",
    u"Drücken Sie die Eingabetaste, um den Start ohne Authentifizierung zu versuchen."};
// Also the expected text for a platform language that no package carries, as in the xx-XX row.
const std::vector<std::u16string> kEnglishError = {
    u"An error was reported by the preboot authentication application.",
    u"If it occurs again, please contact an QV support representative.", u"",
    u"Press Enter key to attempt boot without authenticating."};

// The rows separate result from setting: EFI_NOT_FOUND is silent with the setting off, while
// success and 0xFF03 are silent even with it on. The language tags are spelled as in the packages,
// for example da-DA and ja-JA.
INSTANTIATE_TEST_SUITE_P(
    Results, DialogLines,
    ::testing::Values(DialogCase{"ErrorInFrench", 0xFF0F, false, "fr-FR", kFrenchError},
                      DialogCase{"ErrorInDanish", 0xFF0F, false, "da-DA", kDanishError},
                      DialogCase{"ErrorInAnUnknownLanguage", 0xFF0F, false, "xx-XX", kEnglishError},
                      DialogCase{"NotFoundInFrench", EFI_NOT_FOUND, true, "fr-FR", kFrenchNotFound},
                      DialogCase{"NotFoundInDanish", EFI_NOT_FOUND, true, "da-DA", kDanishNotFound},
                      DialogCase{"NotFoundInJapanese", EFI_NOT_FOUND, true, "ja-JA", kJapaneseNotFound},
                      DialogCase{"ErrorInGerman", 0xFF0F, false, "de-DE", kGermanError},
                      DialogCase{"NotFoundWithTheSettingOff", EFI_NOT_FOUND, false, "fr-FR", {}},
                      DialogCase{"Success", EFI_SUCCESS, true, "fr-FR", {}},
                      DialogCase{"OtherResult", 0xFF03, true, "fr-FR", {}}),
    [](const ::testing::TestParamInfo<DialogCase> &Info) { return Info.param.Name; });

TEST_F(PreBootDialog, OnlyEnterEndsTheDialog) {
  Launcher->Result = 0xFF0F;
  Start();
  // Three keys that must be passed over come before the Enter that ends the dialog, which gives
  // the three ignored keys counted below.
  Sim.ConIn().Press(0, u'x');
  Sim.ConIn().Press(0x17);  // Escape
  Sim.ConIn().Press(0, u' ');
  Sim.ConIn().Press(0, u'\r');
  BootTheDiskOption();
  ASSERT_TRUE(Outcome.Returned);
  ASSERT_EQ(Dialog->Calls.size(), 1u);
  EXPECT_EQ(Dialog->Calls[0].KeysIgnored.size(), 3u);
  EXPECT_TRUE(TheOptionBooted());
}

TEST_F(PreBootDialog, AppendHiiStringHoldsFourLinesAndAppendsOnlyWhatItFetched) {
  Start();
  ASSERT_TRUE(Sim.Run([] {
                   EFI_HII_HANDLE Strings = PreBootAuthStrings();
                   // One slot more than the maximum, so that a full array still ends with a null
                   // entry.
                   CHAR16 *Lines[PREBOOT_DIALOG_MAX_LINES + 1] = {};
                   UINTN Count = 0;
                   EXPECT_EQ(AppendHiiString(nullptr, &Count, Strings, STR_PBA_NOT_FOUND), EFI_INVALID_PARAMETER);
                   EXPECT_EQ(AppendHiiString(Lines, nullptr, Strings, STR_PBA_NOT_FOUND), EFI_INVALID_PARAMETER);
                   // The list has strings 1 to 6, so 7 cannot be fetched; the count must stay as
                   // it was, or the array would gain a gap.
                   EXPECT_EQ(AppendHiiString(Lines, &Count, Strings, 7), EFI_NOT_FOUND);
                   EXPECT_EQ(Count, 0u);
                   // The blank string serves as filler: an empty text takes up a line like the
                   // others.
                   for (UINTN Index = 0; Index < 4; Index++) {
                     EXPECT_EQ(AppendHiiString(Lines, &Count, Strings, STR_PBA_BLANK), EFI_SUCCESS);
                   }
                   // This string exists, so the refusal comes from the full array alone.
                   EXPECT_EQ(AppendHiiString(Lines, &Count, Strings, STR_PBA_NOT_FOUND), EFI_OUT_OF_RESOURCES);
                   EXPECT_EQ(Count, 4u);
                   EXPECT_EQ(Lines[4], nullptr) << "the slot after the fourth line stays null";
                   // The lines come from pool and belong to the caller, who frees them one by one.
                   // A slot is null if its append failed, since the expectations above do not stop
                   // the test.
                   for (UINTN Index = 0; Index < 4; Index++) {
                     if (Lines[Index] != nullptr) {
                       FreePool(Lines[Index]);
                     }
                   }
                 }).Returned);
}

// The hotkey list is registered by the entry under the driver's GUID with
// no device handle; the real database refuses a second list so registered.
TEST_F(PreBootDialog, TheListIsRegisteredOnceBesideTheHotkeyList) {
  Launcher->Result = 0xFF0F;
  Start();
  // Starts non-null so that the null result is known to come from the call.
  EFI_HII_HANDLE Refused = reinterpret_cast<EFI_HII_HANDLE>(1);
  ASSERT_TRUE(Sim.Run([&] {
                   // The array of packages ends with a null entry.
                   const VOID *const Lists[] = {gPreBootAuthStringPackageList, nullptr};
                   Refused = AddStringPackages(&gManageabilityDriverGuid, nullptr, Lists);
                 }).Returned);
  EXPECT_EQ(Refused, nullptr) << "the database refuses a second list with the same GUID and no handle";

  Sim.ConIn().Press(0, u'\r');
  BootTheDiskOption();
  // A second boot with a second dialog: the strings must still be found and the list must not be
  // registered again.
  Sim.ConIn().Press(0, u'\r');
  BootTheDiskOption();
  ASSERT_EQ(Dialog->Calls.size(), 2u);
  EXPECT_EQ(Dialog->Calls[1].Lines.size(), 4u);
  ASSERT_EQ(Hii->Lists().size(), 2u) << "the hotkey list and the pre-boot list, once";
  // The image handle is what tells this list from the hotkey list, which uses the same GUID
  // without a handle.
  EXPECT_EQ(Hii->Lists()[1]->DriverHandle, Sim.DriverImageHandle());
  EXPECT_EQ(std::memcmp(&Hii->Lists()[1]->Guid, &gManageabilityDriverGuid, sizeof(EFI_GUID)), 0);
}

TEST_F(PreBootDialog, TheListCarriesFourteenLanguagesOfSixStrings) {
  Launcher->Result = 0xFF0F;
  Start();
  Sim.ConIn().Press(0, u'\r');
  BootTheDiskOption();
  ASSERT_EQ(Hii->Lists().size(), 2u);
  // Index 0 is the hotkey list, index 1 the pre-boot one.
  const sim::HiiPackageList &List = *Hii->Lists()[1];
  std::vector<std::string> Tags;
  for (const sim::HiiStringPackage &Package : List.StringPackages) {
    Tags.push_back(Package.Language);
    SCOPED_TRACE(Package.Language);
    ASSERT_EQ(Package.Strings.size(), 6u);
    // The package names its language through string 1, whose texts are compared at the end of the
    // test.
    EXPECT_EQ(Package.LanguageName, 1);
    // The blank line of the dialogs; it is the one string that has to be empty.
    EXPECT_EQ(Package.Strings.at(6), u"");
    for (EFI_STRING_ID Id = 1; Id <= 5; Id++) {
      EXPECT_FALSE(Package.Strings.at(Id).empty());
    }
    // The first package is the reference for the untranslated text, so en-US has to stay at the
    // front of the list.
    const sim::HiiStringPackage &English = List.StringPackages[0];
    // Begins at 2 because string 1 is the language's own name. A text equal to the English one is
    // accepted only in the English package itself and for string 5 in Danish, so a missing
    // translation elsewhere fails here.
    for (EFI_STRING_ID Id = 2; Id <= 5; Id++) {
      bool SameAsEnglish = Package.Strings.at(Id) == English.Strings.at(Id);
      bool Expected = Package.Language == "en-US" || (Package.Language == "da-DA" && Id == 5);
      EXPECT_EQ(SameAsEnglish, Expected) << "string " << Id;
      // String 3 is the line about contacting support, so it must carry the same name in each
      // language.
      if (Id == 3) {
        EXPECT_NE(Package.Strings.at(Id).find(u"QV"), std::u16string::npos) << "the same support organisation";
      }
    }
  }
  // The order is compared as well as the content, and the names below follow the same order.
  EXPECT_EQ(Tags, (std::vector<std::string>{"en-US", "da-DA", "de-DE", "es-ES", "fi-FI", "fr-FR", "it-IT", "ja-JA",
                                            "nl-BE", "no-NO", "pt-PT", "sv-SV", "zh-CN", "zh-TW"}));
  std::vector<std::u16string> Names;
  for (const sim::HiiStringPackage &Package : List.StringPackages) {
    Names.push_back(Package.Strings.at(1));
  }
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"English", u"Dansk", u"Deutsch", u"Español", u"Suomi", u"Français",
                                                 u"Italiano", u"にほんご", u"Nederlands", u"Norsk", u"Português",
                                                 u"Svenska", u"简体中文", u"繁体中文"}));
}

TEST_F(PreBootDialog, TheFirstPackageHasTheStandardStringPackageLayout) {
  // The list is stored in a compact form; the size is asked for first, then the packages are
  // written out in full.
  Bytes Expanded(StringPackagesSize(gPreBootAuthStringPackageList));
  WriteStringPackages(gPreBootAuthStringPackageList, Expanded.data());
  // The en-US package: header of 46 bytes plus "en-US" and its null.
  const Bytes Expected = {
      // u32 length (bits 0-23) and type 0x04
      0, 0, 0, 0x04,
      // HdrSize 52, StringInfoOffset 52
      52, 0, 0, 0, 52, 0, 0, 0,
      // LanguageWindow[16]
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      // LanguageName 1, then the tag
      1, 0, 'e', 'n', '-', 'U', 'S', 0,
      // a UCS-2 string block: "English"
      0x14, 'E', 0, 'n', 0, 'g', 0, 'l', 0, 'i', 0, 's', 0, 'h', 0, 0, 0};
  Bytes Package(Expanded.begin(), Expanded.begin() + Expected.size());
  // The length takes the low 24 bits, lowest byte first; the fourth byte is the package type.
  UINT32 Length = Package[0] | (Package[1] << 8) | (Package[2] << 16);
  // Cleared so that the header can be compared with literal bytes, where the length is 0. The type
  // byte stays in the comparison.
  Package[0] = Package[1] = Package[2] = 0;
  EXPECT_EQ(Package, Expected);
  // Its six strings: 52 + 6 blocks (a byte each), their characters with
  // nulls, and the end block.
  size_t Characters = 7 + 64 + 64 + 55 + 55 + 0;
  // Characters is 245. With six nulls, at two bytes each, that makes 502 bytes; adding the 52-byte
  // header, six block type bytes and the end block gives 561.
  EXPECT_EQ(Length, 52 + 6 + (Characters + 6) * 2 + 1);
}

}  // namespace
}  // namespace preboot_test

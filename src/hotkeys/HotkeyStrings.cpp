/** @file
  The hotkey string package list: the table of texts and the bytes the
  compiler builds from it.
**/
#include "hotkeys/HotkeyStrings.h"

#include "core/DriverGuids.h"
#include "strings/HiiStrings.h"
#include "strings/StringPackageList.h"

namespace {

constexpr const CHAR16 *kEnglish[] = {u"English", u"Start Intel\u00AE CIRA (F4)", u"ME Setup (F6)"};
constexpr const CHAR16 *kTraditionalChinese[] = {u"繁体中文"};
constexpr const CHAR16 *kSimplifiedChinese[] = {u"简体中文"};
constexpr const CHAR16 *kSwedish[] = {u"Svenska"};
constexpr const CHAR16 *kPortuguese[] = {u"Português"};
constexpr const CHAR16 *kNorwegian[] = {u"Norsk"};
constexpr const CHAR16 *kDutch[] = {u"Nederlands"};
constexpr const CHAR16 *kJapanese[] = {u"にほんご"};
constexpr const CHAR16 *kItalian[] = {u"Italiano"};
constexpr const CHAR16 *kFrench[] = {u"Français"};
constexpr const CHAR16 *kFinnish[] = {u"Suomi"};
constexpr const CHAR16 *kSpanish[] = {u"Español"};
constexpr const CHAR16 *kGerman[] = {u"Deutsch"};
constexpr const CHAR16 *kDanish[] = {u"Dansk"};

// The packages in the order the list carries them; the tags are the ones
// the platform's setup has always used for these languages.
constexpr HII_LANGUAGE_TEXTS kHotkeyTexts[] = {
    {"en-US", kEnglish},  {"zh-TW", kTraditionalChinese}, {"zh-CN", kSimplifiedChinese}, {"sv-SV", kSwedish},
    {"pt-PT", kPortuguese}, {"no-NO", kNorwegian},        {"nl-BE", kDutch},             {"ja-JA", kJapanese},
    {"it-IT", kItalian},  {"fr-FR", kFrench},             {"fi-FI", kFinnish},           {"es-ES", kSpanish},
    {"de-DE", kGerman},   {"da-DA", kDanish},
};

constinit const auto kHotkeyPackageList = BuildStringPackageList<kHotkeyTexts>();

}  // namespace

constinit const UINT8 *const gHotkeyStringPackageList = kHotkeyPackageList.Bytes;

EFI_HII_HANDLE RegisterHotkeyStrings() {
  const VOID *const Lists[] = {gHotkeyStringPackageList, nullptr};
  return AddStringPackages(&gManageabilityDriverGuid, nullptr, Lists);
}

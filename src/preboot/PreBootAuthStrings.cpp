/** @file
  The pre-boot authentication texts in fourteen languages and the package
  list the compiler builds from them. Danish carries the Enter prompt in
  English, as the platform always has.
**/
#include "preboot/PreBootAuthStrings.h"

#include "core/DriverGuids.h"
#include "core/DriverState.h"
#include "strings/HiiStrings.h"
#include "strings/StringPackageList.h"

namespace {

// String 1 names the language; 2 to 5 are the dialog's lines; 6 is the
// blank line between them.
constexpr const CHAR16 *kEnglish[] = {
    u"English",
    u"An error was reported by the preboot authentication application.",
    u"If it occurs again, please contact an QV support representative.",
    u"The preboot authentication application cannot be found.",
    u"Press Enter key to attempt boot without authenticating.",
    u""};
// Position decides the string ID (index + 1), so each language needs its texts in the same order:
// the prompt at index 4 is string 5. A text left out would shift the ones after it. The prompt
// equals the English one letter for letter, so a single shared phrase covers both.
constexpr const CHAR16 *kDanish[] = {
    u"Dansk",
    u"Programmet til godkendelse før opstart rapporterede en fejl.",
    u"Hvis det sker igen, skal du kontakte en supportmedarbejder hos QV.",
    u"Programmet til godkendelse før opstart blev ikke fundet.",
    u"Press Enter key to attempt boot without authenticating.",
    u""};
// Both sentences about the application open with the same words and a space, so the shared phrase
// includes that space. Rewording them here means changing the phrase in kRepeatedPhrases too, or
// it no longer matches.
constexpr const CHAR16 *kGerman[] = {
    u"Deutsch",
    u"Die Anwendung zur Pre-Boot-Authentifizierung hat einen Fehler gemeldet.",
    u"Wenn der Fehler erneut auftritt, wenden Sie sich bitte an einen Supportmitarbeiter von QV.",
    u"Die Anwendung zur Pre-Boot-Authentifizierung wurde nicht gefunden.",
    u"Drücken Sie die Eingabetaste, um den Start ohne Authentifizierung zu versuchen.",
    u""};
// The shared phrase starts at the space before "aplicación", since the article is "La" in one text
// and "la" in the other.
constexpr const CHAR16 *kSpanish[] = {
    u"Español",
    u"La aplicación de autenticación previa al arranque ha notificado un error.",
    u"Si vuelve a ocurrir, póngase en contacto con un representante del servicio técnico de QV.",
    u"No se encuentra la aplicación de autenticación previa al arranque.",
    u"Pulse la tecla Intro para intentar arrancar sin autenticación.",
    u""};
// The shared phrase stops at "sovellus" without a space, because the second use carries on as
// "sovellusta".
constexpr const CHAR16 *kFinnish[] = {
    u"Suomi",
    u"Käynnistystä edeltävän todennuksen sovellus ilmoitti virheestä.",
    u"Jos virhe toistuu, ota yhteyttä QV:n tukihenkilöön.",
    u"Käynnistystä edeltävän todennuksen sovellusta ei löydy.",
    u"Yritä käynnistystä ilman todennusta painamalla Enter-näppäintä.",
    u""};
constexpr const CHAR16 *kFrench[] = {
    u"Français",
    u"L'application d'authentification de pré-démarrage a signalé une erreur.",
    u"Si le problème se reproduit, veuillez contacter un représentant du support QV.",
    u"L'application d'authentification de pré-démarrage est introuvable.",
    u"Appuyez sur la touche Entrée pour tenter de démarrer sans authentification.",
    u""};
// The shared phrase starts at the apostrophe, which leaves out the letter that differs: "L'" in
// one text, "l'" in the other.
constexpr const CHAR16 *kItalian[] = {
    u"Italiano",
    u"L'applicazione di autenticazione pre-avvio ha segnalato un errore.",
    u"Se il problema si ripresenta, contattare un rappresentante dell'assistenza QV.",
    u"Impossibile trovare l'applicazione di autenticazione pre-avvio.",
    u"Premere il tasto Invio per tentare l'avvio senza autenticazione.",
    u""};
// The shared phrase takes in the particle after the application's name, as both texts go on with
// it.
constexpr const CHAR16 *kJapanese[] = {
    u"にほんご",
    u"プリブート認証アプリケーションがエラーを報告しました。",
    u"再度発生する場合は、QV のサポート担当者にお問い合わせください。",
    u"プリブート認証アプリケーションが見つかりません。",
    u"認証せずに起動を試みるには、Enter キーを押してください。",
    u""};
constexpr const CHAR16 *kDutch[] = {
    u"Nederlands",
    u"De toepassing voor verificatie vóór het opstarten heeft een fout gemeld.",
    u"Neem contact op met een supportmedewerker van QV als dit opnieuw gebeurt.",
    u"De toepassing voor verificatie vóór het opstarten is niet gevonden.",
    u"Druk op Enter om te proberen op te starten zonder verificatie.",
    u""};
// The shared phrase starts at the second letter, "rogrammet", so that it fits both the capital at
// the start of a sentence and the small letter inside one. Swedish does the same.
constexpr const CHAR16 *kNorwegian[] = {
    u"Norsk",
    u"Programmet for autentisering før oppstart rapporterte en feil.",
    u"Hvis det skjer igjen, kan du kontakte en kundestøtterepresentant hos QV.",
    u"Finner ikke programmet for autentisering før oppstart.",
    u"Trykk på Enter for å prøve å starte uten autentisering.",
    u""};
constexpr const CHAR16 *kPortuguese[] = {
    u"Português",
    u"A aplicação de autenticação de pré-arranque comunicou um erro.",
    u"Se voltar a ocorrer, contacte um representante do suporte da QV.",
    u"Não foi possível encontrar a aplicação de autenticação de pré-arranque.",
    u"Prima a tecla Enter para tentar arrancar sem autenticação.",
    u""};
constexpr const CHAR16 *kSwedish[] = {
    u"Svenska",
    u"Programmet för autentisering före start rapporterade ett fel.",
    u"Om felet uppstår igen kontaktar du en supportrepresentant för QV.",
    u"Det går inte att hitta programmet för autentisering före start.",
    u"Tryck på Enter för att försöka starta utan autentisering.",
    u""};
// The application's name opens one text and stands in the middle of another, with no spaces around
// it, so the shared phrase is the bare name.
constexpr const CHAR16 *kSimplifiedChinese[] = {
    u"简体中文",
    u"预启动身份验证应用程序报告了一个错误。",
    u"如果再次出现此问题，请与 QV 技术支持代表联系。",
    u"找不到预启动身份验证应用程序。",
    u"按 Enter 键可尝试在不进行身份验证的情况下启动。",
    u""};
constexpr const CHAR16 *kTraditionalChinese[] = {
    u"繁体中文",
    u"預先開機驗證應用程式回報了錯誤。",
    u"如果再次發生此問題，請與 QV 技術支援代表聯絡。",
    u"找不到預先開機驗證應用程式。",
    u"按 Enter 鍵可嘗試在不驗證的情況下開機。",
    u""};

// The packages in the order the list carries them, with the tags the
// platform's setup has always used.
constexpr HII_LANGUAGE_TEXTS kPreBootAuthTexts[] = {
    {"en-US", kEnglish},  {"da-DA", kDanish},     {"de-DE", kGerman},  {"es-ES", kSpanish},
    {"fi-FI", kFinnish},  {"fr-FR", kFrench},     {"it-IT", kItalian}, {"ja-JA", kJapanese},
    {"nl-BE", kDutch},    {"no-NO", kNorwegian},  {"pt-PT", kPortuguese}, {"sv-SV", kSwedish},
    {"zh-CN", kSimplifiedChinese}, {"zh-TW", kTraditionalChinese},
};

// What the texts repeat: each language's name of the application, written
// twice in its texts, the prompt, support and product words, and then the
// letter groups that recur most across the languages (each use of one
// saves its length less a byte).
constexpr const CHAR16 *kRepeatedPhrases[] = {
    u" preboot authentication application",
    u"Programmet til godkendelse før opstart ",
    u"Die Anwendung zur Pre-Boot-Authentifizierung ",
    u" aplicación de autenticación previa al arranque",
    u"Käynnistystä edeltävän todennuksen sovellus",
    u"L'application d'authentification de pré-démarrage ",
    u"'applicazione di autenticazione pre-avvio",
    u"プリブート認証アプリケーションが",
    u"De toepassing voor verificatie vóór het opstarten ",
    u"rogrammet for autentisering før oppstart",
    u" aplicação de autenticação de pré-arranque",
    u"rogrammet för autentisering före start",
    u"预启动身份验证应用程序",
    u"預先開機驗證應用程式",
    u"Press Enter key to attempt boot without authenticating.",
    u" Enter ",
    u" QV",
    u"support",
    u"contact",
    u"presenta",
    u"en ",
    u"er ",
    u"autenti",
    u"tar",
    u"port",
    u"nte",
    u" de",
    u"uthentifi",
    u"nta",
    u"et ",
    u"sering",
};
// Has to be a constant expression, because it is a template argument of the build below.
constexpr HII_SHARED_PHRASES kPreBootAuthPhrases(kRepeatedPhrases);

// The texts and phrases go in as template arguments, so the size of the result can depend on them.
// constinit makes the build fail if the list cannot be made at compile time, instead of leaving it
// to an initializer that would have to run at driver start.
constinit const auto kPreBootAuthPackageList = BuildStringPackageList<kPreBootAuthTexts, kPreBootAuthPhrases>();

}  // namespace

// Gives the bytes a name outside the unnamed namespace. Both the pointer and what it points to are
// const, and its value is an address constant, so it too needs no code at start.
constinit const UINT8 *const gPreBootAuthStringPackageList = kPreBootAuthPackageList.Bytes;

// Registers the package list on the first call and returns the handle kept in gDriverState on
// later ones, so the texts are not added again for each dialog. ShowPreBootAuthError calls it
// before it fetches any line. The result is null when the registration gave no handle.
EFI_HII_HANDLE PreBootAuthStrings() {
  // Null stands both for "not registered yet" and for "the last attempt gave no handle", so after
  // a failure the next call tries again.
  if (gDriverState.PreBootAuthStrings == nullptr) {
    // No count is passed along with the array; the null entry marks its end and must stay last
    // when a list is added.
    const VOID *const Lists[] = {gPreBootAuthStringPackageList, nullptr};
    // Stored in the driver's state rather than in a local static, so other code that works with
    // gDriverState sees the same handle.
    gDriverState.PreBootAuthStrings = AddStringPackages(&gManageabilityDriverGuid, gImageHandle, Lists);
  }
  return gDriverState.PreBootAuthStrings;
}

/** @file
  The hotkeys, menu items and label strings in real firmware. Active when
  the boot volume holds \HOTKEYS.TAG. Before the driver loads, this group
  plays the ME's drivers that let the hotkeys be offered: the two GUID HOBs
  (added to a copy of the HOB list, as the PEI phase would have left them),
  the ME host interface in normal mode, the platform configuration table
  with the driver's block, the setup-entry check and the ME setup-ready
  marker, and "MeBiosExtensionSetup" with CIRA on. Afterwards it reads the
  driver's labels and language names back through OVMF's own HII String
  protocol, runs both menu item actions, arms the hotkeys through the hook
  record, reconnects the PS/2 keyboard as a boot manager connecting its
  consoles late would, and waits for a real F6 that the QEMU run types
  through the monitor.
**/
#include "CheckGroups.h"
#include "Report.h"
#include "StandInLookups.h"
#include "core/ManageabilityProtocol.h"
#include "core/MenuItems.h"
#include "core/PlatformBootHooks.h"
#include "me/MeInterfaces.h"

namespace {

constexpr CHAR16 kTagFile[] = u"\\HOTKEYS.TAG";
BOOLEAN gActive = FALSE;

// The driver's package-list GUID D77C900D-A1C7-41C5-B989-0C3D37FCA432 as
// stored.
constexpr UINT8 kDriverGuid[16] = {0x0D, 0x90, 0x7C, 0xD7, 0xC7, 0xA1, 0xC5, 0x41,
                                   0xB9, 0x89, 0x0C, 0x3D, 0x37, 0xFC, 0xA4, 0x32};

struct LANGUAGE_ROW {
  const CHAR8 *Tag;
  const CHAR16 *Name;
};
constexpr LANGUAGE_ROW kLanguages[] = {
    {"en-US", u"English"}, {"zh-TW", u"繁体中文"},   {"zh-CN", u"简体中文"}, {"sv-SV", u"Svenska"},
    {"pt-PT", u"Português"}, {"no-NO", u"Norsk"},  {"nl-BE", u"Nederlands"}, {"ja-JA", u"にほんご"},
    {"it-IT", u"Italiano"}, {"fr-FR", u"Français"}, {"fi-FI", u"Suomi"},     {"es-ES", u"Español"},
    {"de-DE", u"Deutsch"}, {"da-DA", u"Dansk"}};
constexpr CHAR8 kLanguageList[] = "en-US;zh-TW;zh-CN;sv-SV;pt-PT;no-NO;nl-BE;ja-JA;it-IT;fr-FR;fi-FI;es-ES;de-DE;da-DA";
constexpr CHAR16 kCiraLabel[] = u"Start Intel\u00AE CIRA (F4)";
constexpr CHAR16 kMeSetupLabel[] = u"ME Setup (F6)";
constexpr CHAR16 kBothKeysPrompt[] = u"\n\nPress [F4] to initiate CIRA.\n\rPress [F6] to enter the MEBx Setup Menu.";

// ---------------------------------------------------------------------------
// The ME's drivers, as far as the hotkeys need them.
// ---------------------------------------------------------------------------

// Flag bits of the driver's block: 3 CIRA requested, 11 ME setup confirmed;
// bit 16 is another driver's and must survive.
constexpr UINT32 kCiraRequested = 0x8;
constexpr UINT32 kMeSetupConfirmed = 0x800;
constexpr UINT32 kOtherBit = 0x10000;

// The configuration table: a 36-byte header (u16 total size at 2, u16 block
// count at 30), then the driver's 36-byte block (u16 size at 2, GUID at 8,
// u32 flags at 28).
constexpr UINTN kConfigHeader = 36;
alignas(8) UINT8 gConfigTable[kConfigHeader + 36];
constexpr UINT8 kConfigBlockGuid[16] = {0x6B, 0xAB, 0x12, 0x3F, 0x4D, 0xB0, 0x24, 0x48,
                                        0xBF, 0xB6, 0x3E, 0xE7, 0x5D, 0x02, 0x0B, 0x84};

UINT32 Flags() { return ReadUnaligned32(gConfigTable + kConfigHeader + 28); }
VOID SetFlags(UINT32 Value) { WriteUnaligned32(gConfigTable + kConfigHeader + 28, Value); }

VOID BuildConfigTable() {
  WriteUnaligned16(gConfigTable + 2, sizeof(gConfigTable));
  WriteUnaligned16(gConfigTable + 30, 1);
  WriteUnaligned16(gConfigTable + kConfigHeader + 2, 36);
  CopyMem(gConfigTable + kConfigHeader + 8, kConfigBlockGuid, sizeof(kConfigBlockGuid));
  SetFlags(kOtherBit);
}

EFI_STATUS EFIAPI SendMessage(UINT32, UINT8 *, UINT32, UINT8, UINT8) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI GetFirmwareStatus(UINT32 *Status) {
  *Status = 0;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetNormalOperatingMode(UINT32 *Mode) {
  *Mode = 0;
  return EFI_SUCCESS;
}
// Slots 0-8 of the host interface; only 2, 7 and 8 are called.
VOID *gHostInterface[9] = {nullptr,
                           nullptr,
                           reinterpret_cast<VOID *>(SendMessage),
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           reinterpret_cast<VOID *>(GetFirmwareStatus),
                           reinterpret_cast<VOID *>(GetNormalOperatingMode)};

UINTN gMeSetupChecks = 0;
EFI_STATUS EFIAPI AgreeToSetup() {
  gMeSetupChecks++;
  return EFI_SUCCESS;
}
// Slot 0 confirms firmware setup, slot 5 ME setup.
VOID *gSetupEntryCheck[6] = {reinterpret_cast<VOID *>(AgreeToSetup), nullptr, nullptr, nullptr, nullptr,
                             reinterpret_cast<VOID *>(AgreeToSetup)};
constexpr EFI_GUID kMeSetupReadyGuid = {
    0x2C9BCC51, 0x3E9D, 0x4EFE, {0x9B, 0xC3, 0xE5, 0x82, 0x3D, 0xE6, 0xF6, 0xC0}};
UINT64 gSetupReadyMarker = 1;

// A GUID HOB: type 4, length (a multiple of 8), reserved, GUID, data.
UINT8 *AppendGuidHob(UINT8 *At, const EFI_GUID &Guid, const UINT8 *Data, UINTN DataSize) {
  const UINTN Length = (24 + DataSize + 7) & ~static_cast<UINTN>(7);
  SetMem(At, Length, 0);
  WriteUnaligned16(At, EFI_HOB_TYPE_GUID_EXTENSION);
  WriteUnaligned16(At + 2, static_cast<UINT16>(Length));
  CopyMem(At + 8, &Guid, sizeof(Guid));
  CopyMem(At + 24, Data, DataSize);
  return At + Length;
}

// The HOB list as PEI would have left it on a board with these ME drivers:
// a copy of OVMF's list with the manageability HOB (flags at 28: hotkeys
// allowed) and the ME firmware information HOB (kind 1 in bits 8..11 of the
// u32 at 28), published in place of the original.
EFI_STATUS AddMeHobs() {
  VOID *List = nullptr;
  if (EFI_ERROR(GetSystemConfigurationTable(&gEfiHobListGuid, &List)) || List == nullptr) {
    return EFI_NOT_FOUND;
  }
  const UINT8 *Walk = static_cast<const UINT8 *>(List);
  while (ReadUnaligned16(Walk) != EFI_HOB_TYPE_END_OF_HOB_LIST) {
    const UINT16 Length = ReadUnaligned16(Walk + 2);
    if (Length < 8) {
      return EFI_VOLUME_CORRUPTED;
    }
    Walk += Length;
  }
  const UINTN Size = static_cast<UINTN>(Walk - static_cast<const UINT8 *>(List));
  UINT8 *Copy = static_cast<UINT8 *>(AllocatePool(Size + 64 + 56 + 8));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Copy, List, Size);
  UINT8 Manageability[36] = {};
  Manageability[28] = 0x01;
  UINT8 FirmwareInfo[32] = {};
  WriteUnaligned32(FirmwareInfo + 28, 0x1 << 8);
  UINT8 *End = AppendGuidHob(Copy + Size, gManageabilityHobGuid, Manageability, sizeof(Manageability));
  End = AppendGuidHob(End, gMeFirmwareInfoHobGuid, FirmwareInfo, sizeof(FirmwareInfo));
  WriteUnaligned16(End, EFI_HOB_TYPE_END_OF_HOB_LIST);
  WriteUnaligned16(End + 2, 8);
  WriteUnaligned32(End + 4, 0);
  return gBS->InstallConfigurationTable(&gEfiHobListGuid, Copy);
}

BOOLEAN OwnVolumeHoldsTag(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  return !EFI_ERROR(HandleProtocol(ImageHandle, &Image)) && Image->DeviceHandle != nullptr &&
         VolumeHolds(Image->DeviceHandle, kTagFile);
}

// ---------------------------------------------------------------------------
// The strings, through OVMF's HII protocols.
// ---------------------------------------------------------------------------

EFI_HII_DATABASE_PROTOCOL *gDatabase = nullptr;
EFI_HII_STRING_PROTOCOL *gStrings = nullptr;

// The string in Language, or null; the caller frees it.
CHAR16 *StringOf(EFI_HII_HANDLE List, const CHAR8 *Language, EFI_STRING_ID Id, EFI_STATUS *Status = nullptr) {
  UINTN Size = 0;
  EFI_STATUS Result = gStrings->GetString(gStrings, Language, List, Id, nullptr, &Size, nullptr);
  CHAR16 *String = nullptr;
  if (Result == EFI_BUFFER_TOO_SMALL) {
    String = static_cast<CHAR16 *>(AllocateZeroPool(Size + sizeof(CHAR16)));
    Result = String == nullptr ? EFI_OUT_OF_RESOURCES
                               : gStrings->GetString(gStrings, Language, List, Id, String, &Size, nullptr);
    if (EFI_ERROR(Result)) {
      FreePool(String);
      String = nullptr;
    }
  }
  if (Status != nullptr) {
    *Status = Result;
  }
  return String;
}

BOOLEAN StringIs(EFI_HII_HANDLE List, const CHAR8 *Language, EFI_STRING_ID Id, const CHAR16 *Expected) {
  PoolPtr<CHAR16> String(StringOf(List, Language, Id));
  return String && StrCmp(String.Get(), Expected) == 0;
}

BOOLEAN ListHasDriverGuid(EFI_HII_HANDLE List) {
  UINTN Size = 0;
  if (gDatabase->ExportPackageLists(gDatabase, List, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }
  PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> Export(static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(AllocateZeroPool(Size)));
  return Export && !EFI_ERROR(gDatabase->ExportPackageLists(gDatabase, List, &Size, Export.Get())) &&
         CompareMem(&Export->PackageListGuid, kDriverGuid, sizeof(kDriverGuid)) == 0;
}

// The hotkey list: under the driver's GUID, with the ME setup label. (The
// pre-boot authentication list shares the GUID.)
EFI_HII_HANDLE FindHotkeyList() {
  UINTN Size = 0;
  if (gDatabase->ListPackageLists(gDatabase, 0 /* all */, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  PoolPtr<EFI_HII_HANDLE> Lists(static_cast<EFI_HII_HANDLE *>(AllocateZeroPool(Size)));
  if (!Lists || EFI_ERROR(gDatabase->ListPackageLists(gDatabase, 0, nullptr, &Size, Lists.Get()))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Size / sizeof(EFI_HII_HANDLE); Index++) {
    if (ListHasDriverGuid(Lists[Index]) && StringIs(Lists[Index], "en-US", 3, kMeSetupLabel)) {
      return Lists[Index];
    }
  }
  return nullptr;
}

VOID CheckLanguages(EFI_HII_HANDLE List) {
  CHAR8 Languages[sizeof(kLanguageList) + 16] = {};
  UINTN Size = sizeof(Languages) - 1;
  EFI_STATUS Status = gStrings->GetLanguages(gStrings, List, Languages, &Size);
  Check("hotkeys.languages", !EFI_ERROR(Status) && AsciiStrCmp(Languages, kLanguageList) == 0, u"%r, \"%a\"", Status,
        Languages);
  const CHAR8 *WrongName = nullptr;
  const CHAR8 *LabelElsewhere = nullptr;
  for (const LANGUAGE_ROW &Row : kLanguages) {
    if (WrongName == nullptr && !StringIs(List, Row.Tag, 1, Row.Name)) {
      WrongName = Row.Tag;
    }
    if (LabelElsewhere == nullptr && AsciiStrCmp(Row.Tag, "en-US") != 0) {
      PoolPtr<CHAR16> Cira(StringOf(List, Row.Tag, 2));
      PoolPtr<CHAR16> MeSetup(StringOf(List, Row.Tag, 3));
      if (Cira || MeSetup) {
        LabelElsewhere = Row.Tag;
      }
    }
  }
  Check("hotkeys.language-names", WrongName == nullptr, u"string 1 of %a", WrongName);
  Check("hotkeys.labels-en-us", StringIs(List, "en-US", 2, kCiraLabel) && StringIs(List, "en-US", 3, kMeSetupLabel),
        u"strings 2 and 3 of en-US");
  Check("hotkeys.labels-english-only", LabelElsewhere == nullptr, u"a label in %a", LabelElsewhere);
}

// ---------------------------------------------------------------------------
// The menu items: the 32-byte records at their literal offsets.
// ---------------------------------------------------------------------------

typedef EFI_STATUS(EFIAPI *ITEM_ACTION)();

const UINT8 *MenuRecord(const EFI_GUID &Guid) {
  VOID *Record = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&Guid, nullptr, &Record)) ? nullptr : static_cast<const UINT8 *>(Record);
}

// StringId at 0, the package-list GUID's address at 8, the action at 16,
// Enabled at 24.
VOID CheckMenuRecord(const CHAR8 *Name, const UINT8 *Record, UINT16 StringId, EFI_HII_HANDLE List,
                     const CHAR16 *Label) {
  if (Record == nullptr) {
    Check(Name, FALSE, u"not installed");
    return;
  }
  const auto *Guid = reinterpret_cast<const UINT8 *>(ReadUnaligned64(Record + 8));
  const BOOLEAN Fields = ReadUnaligned16(Record) == StringId && Guid != nullptr &&
                         CompareMem(Guid, kDriverGuid, sizeof(kDriverGuid)) == 0 && Record[24] == 1 &&
                         ReadUnaligned64(Record + 16) != 0;
  Check(Name, Fields && StringIs(List, "en-US", ReadUnaligned16(Record), Label), u"string %u, enabled %u",
        ReadUnaligned16(Record), Record[24]);
}

VOID RunMenuAction(const CHAR8 *Name, const UINT8 *Record, UINT32 Before, UINT32 Expected) {
  if (Record == nullptr) {
    Check(Name, FALSE, u"no record");
    return;
  }
  SetFlags(Before);
  reinterpret_cast<ITEM_ACTION>(ReadUnaligned64(Record + 16))();
  Check(Name, Flags() == Expected, u"flags 0x%x, expected 0x%x", Flags(), Expected);
}

// ---------------------------------------------------------------------------
// A real F6.
// ---------------------------------------------------------------------------

// The PS/2 keyboard OVMF connected: the handle with Simple Text Input Ex
// whose device path ends in Acpi(PNP0303,...).
EFI_HANDLE FindPs2Keyboard() {
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleTextInputExProtocolGuid, nullptr, &Count,
                                        Handles.Out()))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    for (const UINT8 *Node = reinterpret_cast<const UINT8 *>(DevicePathFromHandle(Handles[Index]));
         Node != nullptr && Node[0] != 0x7F; Node += ReadUnaligned16(Node + 2)) {
      if (Node[0] == 0x02 && Node[1] == 0x01 && ReadUnaligned32(Node + 4) == 0x030341D0) {
        return Handles[Index];
      }
      if (ReadUnaligned16(Node + 2) < 4) {
        break;
      }
    }
  }
  return nullptr;
}

// Waits up to Seconds for the key's notification to have written the flags;
// drains the keyboard meanwhile so that its buffer never fills.
BOOLEAN WaitForFlags(EFI_HANDLE Keyboard, UINT32 Expected, UINTN Seconds) {
  EFI_EVENT Timer = nullptr;
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer))) {
    return FALSE;
  }
  gBS->SetTimer(Timer, TimerPeriodic, 1000000);  // 100 ms
  BOOLEAN Seen = FALSE;
  for (UINTN Tick = 0; Tick < Seconds * 10 && !Seen; Tick++) {
    UINTN Index = 0;
    gBS->WaitForEvent(1, &Timer, &Index);
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Input = nullptr;
    if (!EFI_ERROR(HandleProtocol(Keyboard, &Input))) {
      EFI_KEY_DATA Key = {};
      while (!EFI_ERROR(Input->ReadKeyStrokeEx(Input, &Key))) {
      }
    }
    Seen = Flags() == Expected;
  }
  gBS->CloseEvent(Timer);
  return Seen;
}

VOID CheckRealF6(const MANAGEABILITY_PROTOCOL *Mgmt) {
  PLATFORM_BOOT_HOOKS *Hooks = nullptr;
  if (!CheckStatus("hotkeys.hook-record", LocateProtocol(&Hooks))) {
    return;
  }
  auto Arm = reinterpret_cast<EFI_EVENT(EFIAPI *)()>(ReadUnaligned64(reinterpret_cast<UINT8 *>(Hooks) + 0xF0));
  if (!Check("hotkeys.arm", Arm != nullptr && Arm() != nullptr, u"no ArmHotkeys hook or no event")) {
    return;
  }
  EFI_HANDLE Keyboard = FindPs2Keyboard();
  if (!Check("hotkeys.ps2-keyboard", Keyboard != nullptr, u"no PS/2 keyboard")) {
    return;
  }
  // The keyboard existed before the driver asked for new ones: connect it
  // again, as a boot manager connecting its consoles late would.
  gBS->DisconnectController(Keyboard, nullptr, nullptr);
  if (!CheckStatus("hotkeys.keyboard-reconnected", gBS->ConnectController(Keyboard, nullptr, nullptr, TRUE))) {
    return;
  }
  SetFlags(kOtherBit | kCiraRequested);
  gMeSetupChecks = 0;
  PrintLine(u"INFO hotkeys: waiting for F6");
  const BOOLEAN Reached = WaitForFlags(Keyboard, kOtherBit | kMeSetupConfirmed, 60);
  PrintLine(u"INFO hotkeys: F6 %s", Reached ? u"handled" : u"not seen");
  Check("hotkeys.f6-reached", Reached && gMeSetupChecks == 1, u"flags 0x%x, %u setup checks", Flags(),
        gMeSetupChecks);
  EFI_KEY_DATA F6 = {{SCAN_F6, 0}, {0x80000000, 0}};
  EFI_KEY_DATA F4 = {{SCAN_F4, 0}, {0x80000000, 0}};
  CheckStatus("hotkeys.second-f6-refused", Mgmt->HandleHotkey(&F6), EFI_NOT_FOUND);
  CheckStatus("hotkeys.f4-after-f6-refused", Mgmt->HandleHotkey(&F4), EFI_NOT_FOUND);
  CheckValue("hotkeys.flags-kept", Flags(), kOtherBit | kMeSetupConfirmed);
}

}  // namespace

VOID InstallHotkeyStandIns(BOOT_MANAGER_CONTEXT &Context) {
  gActive = OwnVolumeHoldsTag(Context.ImageHandle);
  if (!gActive) {
    return;
  }
  CheckStatus("hotkeys.me-hobs", AddMeHobs());
  BuildConfigTable();
  EFI_HANDLE Handle = nullptr;
  CheckStatus("hotkeys.stand-in-config", InstallProtocol(&Handle, gPlatformConfigProtocolGuid, gConfigTable));
  Handle = nullptr;
  CheckStatus("hotkeys.stand-in-host-interface",
              InstallProtocol(&Handle, gMeHostInterfaceProtocolGuid, gHostInterface));
  Handle = nullptr;
  CheckStatus("hotkeys.stand-in-setup-check", InstallProtocol(&Handle, gSetupEntryCheckProtocolGuid, gSetupEntryCheck));
  Handle = nullptr;
  CheckStatus("hotkeys.stand-in-setup-ready", InstallProtocol(&Handle, kMeSetupReadyGuid, &gSetupReadyMarker));
  // "MeBiosExtensionSetup", 26 bytes: CIRA offered (byte 13), no
  // serial-over-LAN (byte 10). Volatile: gone at the next boot.
  UINT8 Setup[26] = {};
  Setup[13] = 1;
  CheckStatus("hotkeys.mebx-setup",
              gRT->SetVariable(u"MeBiosExtensionSetup", &gMeBiosExtensionSetupGuid,
                               EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof(Setup), Setup));
}

VOID RunHotkeyChecks(BOOT_MANAGER_CONTEXT &Context) {
  if (!gActive) {
    PrintLine(u"INFO hotkeys: no %s on the boot volume", kTagFile);
    return;
  }
  MANAGEABILITY_PROTOCOL *Mgmt = nullptr;
  if (!CheckStatus("hotkeys.protocol", HandleProtocol(Context.DriverHandle, &Mgmt)) ||
      !CheckStatus("hotkeys.hii-database", LocateProtocol(&gDatabase)) ||
      !CheckStatus("hotkeys.hii-string", LocateProtocol(&gStrings))) {
    return;
  }
  EFI_HII_HANDLE List = FindHotkeyList();
  if (!Check("hotkeys.hii-list", List != nullptr, u"no list under the driver's GUID with the labels")) {
    return;
  }
  CheckLanguages(List);

  const UINT8 *Cira = MenuRecord(gCiraMenuItemGuid);
  const UINT8 *MeSetup = MenuRecord(gMeSetupMenuItemGuid);
  CheckMenuRecord("hotkeys.cira-item", Cira, 2, List, kCiraLabel);
  CheckMenuRecord("hotkeys.me-setup-item", MeSetup, 3, List, kMeSetupLabel);
  RunMenuAction("hotkeys.cira-action", Cira, kOtherBit | kMeSetupConfirmed, kOtherBit | kCiraRequested);
  RunMenuAction("hotkeys.me-setup-action", MeSetup, kOtherBit | kCiraRequested, kOtherBit | kMeSetupConfirmed);

  UINTN Index = 0;
  CHAR16 *Prompt = nullptr;
  Check("hotkeys.prompt",
        Mgmt->GetHotkeyPrompt(&Index, &Prompt) == EFI_SUCCESS && Prompt != nullptr &&
            StrCmp(Prompt, kBothKeysPrompt) == 0 && Index == 1,
        u"index %u", Index);

  // The mgmt group's record asks for boot options, which keeps the hotkeys
  // off every keyboard: this boot asks for none.
  ASF_BOOT_OPTIONS *Asf = AsfRecord();
  const UINT8 SubCommand = Asf == nullptr ? 0 : Asf->SubCommand;
  if (Asf != nullptr) {
    Asf->SubCommand = 0;
  }
  CheckRealF6(Mgmt);
  if (Asf != nullptr) {
    Asf->SubCommand = SubCommand;
  }
}

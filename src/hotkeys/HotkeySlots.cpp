/** @file
  The hotkey slots of the manageability protocol: the prompt, the key
  press and the key table, with the gate that decides whether the hotkeys
  are offered in this boot.
**/
#include "core/DriverState.h"
#include "hotkeys/Hotkeys.h"
#include "hotkeys/MeSetupEntry.h"
#include "me/AsfBootOptions.h"
#include "me/MePlatformData.h"
#include "me/MeStatus.h"

namespace {

constexpr UINT32 SHIFT_STATE_VALID = 0x80000000;
constexpr UINTN HOTKEY_COUNT = 2;

// F4 starts CIRA, F6 enters the ME setup; no shift key, any toggle state.
static_assert(sizeof(EFI_KEY_DATA) == 12, "the key table is handed out as 24 bytes");
constexpr EFI_KEY_DATA kHotkeys[HOTKEY_COUNT] = {
    {{SCAN_F4, 0}, {SHIFT_STATE_VALID, 0}},
    {{SCAN_F6, 0}, {SHIFT_STATE_VALID, 0}},
};

constexpr CHAR16 kBothKeysPrompt[] =
    u"\n\nPress [F4] to initiate CIRA.\n\rPress [F6] to enter the MEBx Setup Menu.";
constexpr CHAR16 kMeSetupPrompt[] = u"\n\nPress [F6] to enter the MEBx Setup Menu.";

// The hotkeys are offered when the ME asked for neither serial-over-LAN nor
// for no hotkeys, the platform allows them and the ME takes part in the
// boot. The tests run in this order, each after the refresh.
BOOLEAN HotkeysOffered() {
  RefreshAsfBootOptions();
  LoadMeBiosExtensionSetup();
  if (IsSolRequested() || IsHotkeyInhibitRequested()) {
    return FALSE;
  }
  if (EFI_ERROR(GetManageabilityHob()) || (ManageabilityHobFlags() & MGMT_HOB_HOTKEYS_ALLOWED) == 0) {
    return FALSE;
  }
  return IsMeReady();
}

// CIRA is offered when the ME's setup switched it on and the platform has
// not switched its prompt off.
BOOLEAN CiraOffered() {
  return !EFI_ERROR(GetManageabilityConfigBlock()) && gDriverState.Me.MeBiosExtensionSetupLoaded &&
         (ReadManageabilityConfigFlags() & MGMT_CONFIG_CIRA_PROMPT_OFF) == 0 &&
         gDriverState.Me.MeBiosExtensionSetup[MEBX_CIRA_BYTE] == 1;
}

}  // namespace

EFI_STATUS EFIAPI GetHotkeyPrompt(UINTN *Index, CHAR16 **Prompt) {
  if (Index == nullptr || Prompt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Prompt = nullptr;
  if (!HotkeysOffered()) {
    return EFI_NOT_FOUND;
  }
  const CHAR16 *Chosen = CiraOffered() ? kBothKeysPrompt : kMeSetupPrompt;
  // There is one prompt; a caller asks from Index 0 until EFI_NOT_FOUND.
  if (*Index >= 1) {
    return EFI_NOT_FOUND;
  }
  *Prompt = const_cast<CHAR16 *>(Chosen);
  (*Index)++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HandleHotkey(EFI_KEY_DATA *KeyData) {
  if (gDriverState.CiraKeyTaken || gDriverState.MeSetupKeyTaken) {
    return EFI_NOT_FOUND;
  }
  if (!HotkeysOffered() || KeyData == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Only the scan code counts; F4 is taken whether or not its prompt was
  // shown.
  // A key asks what its menu item asks.
  switch (KeyData->Key.ScanCode) {
    case SCAN_F6:
      RequestMeSetup();
      gDriverState.MeSetupKeyTaken = TRUE;
      return EFI_SUCCESS;
    case SCAN_F4:
      gDriverState.CiraKeyTaken = TRUE;
      RequestCira();
      return EFI_SUCCESS;
    default:
      return EFI_NOT_FOUND;
  }
}

EFI_STATUS EFIAPI GetHotkeys(UINTN *Count, EFI_KEY_DATA **Keys) {
  if (Count == nullptr || Keys == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LoadMeBiosExtensionSetup();
  *Count = 0;
  *Keys = nullptr;
  if (!IsMeReady()) {
    return EFI_NOT_FOUND;
  }
  // The table's toggle states are 0: the keys match whatever the toggles
  // are.
  auto *Table = static_cast<EFI_KEY_DATA *>(AllocateCopyPool(sizeof(kHotkeys), kHotkeys));
  if (Table == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Count = HOTKEY_COUNT;
  *Keys = Table;
  return EFI_SUCCESS;
}

/** @file
  Registering the hotkeys with the keyboards: a notification for every
  Simple Text Input Ex protocol that appears, which registers F4 and F6
  with it unless the ME asked for a boot of its own.
**/
#include "core/DriverState.h"
#include "hotkeys/Hotkeys.h"
#include "core/ManageabilityProtocol.h"
#include "me/MeInterfaces.h"

namespace {

// While the ME has boot options of its own for this boot, no keyboard gets
// the hotkeys.
BOOLEAN AsfBootOptionsRequested() {
  ASF_BOOT_OPTIONS_SERVICE *Service = nullptr;
  if (EFI_ERROR(LocateProtocol(&Service))) {
    return FALSE;
  }
  ASF_BOOT_OPTIONS *Record = nullptr;
  return !EFI_ERROR(Service->GetBootOptions(Service, &Record)) && Record != nullptr &&
         Record->SubCommand == ASF_BOOT_OPTIONS_PRESENT;
}

VOID RegisterWithKeyboard(EFI_HANDLE Keyboard, EFI_KEY_DATA *Keys, UINTN Count) {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Input = nullptr;
  if (EFI_ERROR(HandleProtocol(Keyboard, &Input))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *NotifyHandle = nullptr;
    Input->RegisterKeyNotify(Input, &Keys[Index], HotkeyNotify, &NotifyHandle);
  }
}

// Notification: runs once when armed and again for every keyboard that
// appears; each run takes the keyboards installed since the last one.
VOID EFIAPI RegisterHotkeys(EFI_EVENT, VOID *) {
  if (AsfBootOptionsRequested()) {
    return;
  }
  MANAGEABILITY_PROTOCOL *Mgmt = nullptr;
  if (EFI_ERROR(LocateProtocol(&Mgmt))) {
    return;
  }
  UINTN Count = 0;
  PoolPtr<EFI_KEY_DATA> Keys;
  if (EFI_ERROR(Mgmt->GetHotkeys(&Count, Keys.Out()))) {
    return;
  }
  for (;;) {
    EFI_HANDLE Keyboard = nullptr;
    UINTN Size = sizeof(Keyboard);
    if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, nullptr, gDriverState.KeyboardRegistration, &Size, &Keyboard))) {
      return;
    }
    RegisterWithKeyboard(Keyboard, Keys.Get(), Count);
  }
}

}  // namespace

EFI_EVENT EFIAPI ArmHotkeys() {
  EFI_EVENT Event = CreateProtocolNotifyEvent(&gEfiSimpleTextInputExProtocolGuid, TPL_CALLBACK, RegisterHotkeys,
                                              nullptr, &gDriverState.KeyboardRegistration);
  if (Event != nullptr) {
    gBS->SignalEvent(Event);
  }
  return Event;
}

EFI_STATUS EFIAPI HotkeyNotify(EFI_KEY_DATA *KeyData) {
  MANAGEABILITY_PROTOCOL *Mgmt = nullptr;
  if (EFI_ERROR(LocateProtocol(&Mgmt))) {
    return EFI_NOT_FOUND;
  }
  return Mgmt->HandleHotkey(KeyData);
}

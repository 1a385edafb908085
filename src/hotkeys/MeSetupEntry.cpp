/** @file
  CIRA and ME setup requests and the ME setup entry's confirmation.
**/
#include "hotkeys/MeSetupEntry.h"

#include "core/MenuItems.h"
#include "hotkeys/HotkeyStrings.h"
#include "me/MeInterfaces.h"
#include "me/MePlatformData.h"

namespace {

// Lets notifications queued below the caller's level run, then comes back
// to that level: the ME's setup driver may still be finishing its own
// notifications when the entry is confirmed.
VOID LetPendingNotificationsRun() {
  EFI_BOOT_SERVICES *Services = gBS;
  const EFI_TPL Current = Services->RaiseTPL(TPL_HIGH_LEVEL);
  Services->RestoreTPL(Current);
  Services->RestoreTPL(TPL_APPLICATION);
  Services->RaiseTPL(Current);
}

// Runs now or as the notification of the ME setup ready protocol.
VOID EFIAPI ConfirmMeSetupEntry(EFI_EVENT, VOID *) {
  LetPendingNotificationsRun();
  SETUP_ENTRY_CHECK_PROTOCOL *Check = nullptr;
  if (EFI_ERROR(LocateProtocol(&Check))) {
    return;
  }
  if (Check->ConfirmMeSetup() == EFI_SUCCESS) {
    UpdateManageabilityConfigFlags(0, MGMT_CONFIG_ME_SETUP_CONFIRMED);
  }
}

}  // namespace

EFI_STATUS ArmMeSetupEntry() {
  VOID *Ready = nullptr;
  if (!EFI_ERROR(LocateProtocolByGuid(gMeSetupReadyProtocolGuid, &Ready))) {
    ConfirmMeSetupEntry(nullptr, nullptr);
    return EFI_SUCCESS;
  }
  // The notification stays registered for the rest of the boot.
  VOID *Registration = nullptr;
  EFI_EVENT Event =
      CreateProtocolNotifyEvent(&gMeSetupReadyProtocolGuid, TPL_CALLBACK, ConfirmMeSetupEntry, nullptr, &Registration);
  return Event == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI RequestCira() {
  UpdateManageabilityConfigFlags(MGMT_CONFIG_ME_SETUP_CONFIRMED, MGMT_CONFIG_CIRA_REQUESTED);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RequestMeSetup() {
  UpdateManageabilityConfigFlags(MGMT_CONFIG_ME_SETUP_CONFIRMED | MGMT_CONFIG_CIRA_REQUESTED, 0);
  return ArmMeSetupEntry();
}

VOID InstallMeMenuItems() {
  InstallMenuItemRecord(gCiraMenuItemGuid, HOTKEY_STRING_CIRA_LABEL, RequestCira);
  InstallMenuItemRecord(gMeSetupMenuItemGuid, HOTKEY_STRING_ME_SETUP_LABEL, RequestMeSetup);
}

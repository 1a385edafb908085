/** @file
  The Secure Boot switch around a remote-media boot. Redirected media from
  the remote console carries no signed loader, so the first boot of such a
  request turns Secure Boot off and leaves a mark; the first boot without the
  request (or with Secure Boot enforced by the ME) turns it back on and
  removes the mark. Either change takes effect only after a cold reset.
**/
#include "me/RemoteBootSecureBoot.h"

#include "me/AsfBootOptions.h"

static constexpr const CHAR16 *kSecureBootEnableName = u"SecureBootEnable";
static constexpr const CHAR16 *kRestoreBootSettingsName = u"RestoreBootSettings";
static constexpr UINT8 SECURE_BOOT_ON = 1;
static constexpr UINT8 RESTORE_PENDING = 1;
static constexpr UINT32 RESTORE_MARK_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

[[noreturn]] static VOID ResetPlatformCold() {
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  // ResetSystem does not return; should the platform be slow to reset,
  // nothing else of this boot may run.
  for (;;) {
    __asm__ volatile("pause");
  }
}

static BOOLEAN IsRestorePending() {
  UINT8 Mark = 0;
  UINTN Size = sizeof(Mark);
  if (EFI_ERROR(gRT->GetVariable(kRestoreBootSettingsName, &gRestoreBootSettingsGuid, nullptr, &Size, &Mark))) {
    return FALSE;
  }
  return Mark == RESTORE_PENDING;
}

static EFI_STATUS WriteSecureBootEnable(UINT8 Value, UINT32 Attributes) {
  return gRT->SetVariable(kSecureBootEnableName, &gSecureBootEnableGuid, Attributes, sizeof(Value), &Value);
}

// A setting that could not be written must not be followed by the mark
// change and the reset: the same boot would come round again and reset the
// machine for ever, or the mark would be lost with Secure Boot still off.
static VOID RestoreSecureBoot(UINT32 Attributes) {
  if (EFI_ERROR(WriteSecureBootEnable(SECURE_BOOT_ON, Attributes))) {
    return;
  }
  gRT->SetVariable(kRestoreBootSettingsName, &gRestoreBootSettingsGuid, 0, 0, nullptr);
  ResetPlatformCold();
}

static VOID SuspendSecureBoot(UINT32 Attributes) {
  if (EFI_ERROR(WriteSecureBootEnable(0, Attributes))) {
    return;
  }
  UINT8 Mark = RESTORE_PENDING;
  gRT->SetVariable(kRestoreBootSettingsName, &gRestoreBootSettingsGuid, RESTORE_MARK_ATTRIBUTES, sizeof(Mark),
                   &Mark);
  ResetPlatformCold();
}

VOID ApplyRemoteBootSecureBoot() {
  BOOLEAN Enforced = IsSecureBootEnforced();
  BOOLEAN Remote = IsRemoteMediaRequested();

  UINT8 SecureBoot = 0;
  UINT32 Attributes = 0;
  UINTN Size = sizeof(SecureBoot);
  if (EFI_ERROR(gRT->GetVariable(kSecureBootEnableName, &gSecureBootEnableGuid, &Attributes, &Size, &SecureBoot))) {
    return;
  }
  if (IsRestorePending() && SecureBoot == 0 && (!Remote || Enforced)) {
    RestoreSecureBoot(Attributes);
    return;
  }
  if (Remote && SecureBoot == SECURE_BOOT_ON && !Enforced) {
    SuspendSecureBoot(Attributes);
  }
}

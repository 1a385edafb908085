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

static VOID DeleteRestoreMark() {
  gRT->SetVariable(kRestoreBootSettingsName, &gRestoreBootSettingsGuid, 0, 0, nullptr);
}

// A setting that could not be written must not be followed by the mark
// change and the reset: the same boot would come round again and reset the
// machine for ever, or the mark would be lost with Secure Boot still off.
static VOID RestoreSecureBoot(UINT32 Attributes) {
  if (EFI_ERROR(WriteSecureBootEnable(SECURE_BOOT_ON, Attributes))) {
    return;
  }
  DeleteRestoreMark();
  ResetPlatform(EfiResetCold);
}

// No switch without its mark: the mark is written first, so that a power
// loss between the two writes leaves Secure Boot on (with a mark that finds
// nothing to restore) rather than off with nothing to turn it back on. A
// mark that cannot be written leaves Secure Boot as it was; a setting that
// cannot be written takes the mark away again. Neither resets.
static VOID SuspendSecureBoot(UINT32 Attributes) {
  UINT8 Mark = RESTORE_PENDING;
  if (EFI_ERROR(gRT->SetVariable(kRestoreBootSettingsName, &gRestoreBootSettingsGuid, RESTORE_MARK_ATTRIBUTES,
                                 sizeof(Mark), &Mark))) {
    return;
  }
  if (EFI_ERROR(WriteSecureBootEnable(0, Attributes))) {
    DeleteRestoreMark();
    return;
  }
  ResetPlatform(EfiResetCold);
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

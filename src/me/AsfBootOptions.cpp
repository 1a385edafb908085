/** @file
  Fetching the ASF boot options and asking the ME about the current request.
**/
#include "me/AsfBootOptions.h"

#include "core/DriverState.h"
#include "me/MePlatformData.h"
#include "me/RemoteBootSecureBoot.h"

// Keeps the ME boot-request protocol and the ASF record in gDriverState.Me and answers yes/no
// questions from them. The queries never look the protocol up themselves and read FALSE while it
// is null, so this refresh belongs before them. They go through AskMe, which calls the chosen
// protocol slot anew, while AsfBootOptionsPresent looks only at the held record.
EFI_STATUS RefreshAsfBootOptions() {
  if (gDriverState.Me.MeBootRequest == nullptr) {
    LocateProtocol(&gDriverState.Me.MeBootRequest);
  }
  // A held record counts as success even when the lookup above failed.
  if (gDriverState.Me.AsfBootOptions != nullptr) {
    return EFI_SUCCESS;
  }
  if (gDriverState.Me.MeBootRequest == nullptr) {
    EFI_STATUS Status = LocateProtocol(&gDriverState.Me.MeBootRequest);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  ASF_BOOT_OPTIONS_SERVICE *Service = nullptr;
  EFI_STATUS Status = LocateProtocol(&Service);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ASF_BOOT_OPTIONS *Record = nullptr;
  Status = Service->GetBootOptions(Service, &Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Stored before the call below, so a nested refresh would return early and not apply the Secure
  // Boot step again.
  gDriverState.Me.AsfBootOptions = Record;
  ApplyRemoteBootSecureBoot();
  return EFI_SUCCESS;
}

// Asks one query of the ME boot-request protocol; a missing protocol or a
// failing query answers FALSE.
static BOOLEAN AskMe(ME_BOOT_REQUEST_QUERY ME_BOOT_REQUEST_PROTOCOL::*Query) {
  ME_BOOT_REQUEST_PROTOCOL *Me = gDriverState.Me.MeBootRequest;
  if (Me == nullptr) {
    return FALSE;
  }
  BOOLEAN Answer = FALSE;
  if (EFI_ERROR((Me->*Query)(Me, &Answer))) {
    return FALSE;
  }
  // Turns any non-zero answer byte into TRUE: 2 becomes 1.
  return Answer != FALSE;
}

BOOLEAN IsRemoteMediaRequested() { return AskMe(&ME_BOOT_REQUEST_PROTOCOL::IsRemoteMediaRequested); }
BOOLEAN IsSecureBootEnforced() { return AskMe(&ME_BOOT_REQUEST_PROTOCOL::IsSecureBootEnforced); }
BOOLEAN IsSetupRequested() { return AskMe(&ME_BOOT_REQUEST_PROTOCOL::IsSetupRequested); }
BOOLEAN IsPauseRequested() { return AskMe(&ME_BOOT_REQUEST_PROTOCOL::IsPauseRequested); }
BOOLEAN IsHotkeyInhibitRequested() { return AskMe(&ME_BOOT_REQUEST_PROTOCOL::IsHotkeyInhibitRequested); }
BOOLEAN GetRequestFlag9() { return AskMe(&ME_BOOT_REQUEST_PROTOCOL::GetRequestFlag9); }
BOOLEAN IsKeyboardLockRequested() { return AskMe(&ME_BOOT_REQUEST_PROTOCOL::IsKeyboardLockRequested); }
BOOLEAN IsSolAllowed() { return AskMe(&ME_BOOT_REQUEST_PROTOCOL::IsSolAllowed); }

BOOLEAN IsSolRequested() {
  BOOLEAN Allowed = IsSolAllowed();
  UINT8 Setup[ME_BIOS_EXTENSION_SETUP_SIZE];
  // If the read fails, the ME's answer decides alone. Otherwise bit 0 can only narrow it: 0x03
  // keeps Allowed, 0x02 gives FALSE.
  if (EFI_ERROR(ReadMeBiosExtensionSetup(Setup))) {
    return Allowed;
  }
  return (Setup[MEBX_SOL_BYTE] & 0x1) != 0 ? Allowed : FALSE;
}

BOOLEAN AsfBootOptionsPresent() {
  return gDriverState.Me.AsfBootOptions != nullptr && gDriverState.Me.AsfBootOptions->SubCommand == ASF_BOOT_OPTIONS_PRESENT;
}

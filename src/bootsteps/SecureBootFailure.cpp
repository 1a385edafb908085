/** @file
  The Secure Boot failure dialog.
**/
#include "bootsteps/SecureBootFailure.h"

#include "bootsteps/BootPeerProtocols.h"
#include "bootsteps/UserInteraction.h"

// Tells the user that a boot image was refused, returning silently when Secure Boot is off, the
// dialog protocol is missing or pool runs out.
static BOOLEAN IsSecureBootEnabled() {
  UINT8 Value = 0;
  // If the read fails, Value is not looked at and Secure Boot counts as off.
  return ReadVariableByte(u"SecureBoot", &gEfiGlobalVariableGuid, 0, &Value) && Value == 1;
}

VOID ShowSecureBootFailure() {
  if (!IsSecureBootEnabled()) {
    return;
  }
  MESSAGE_DIALOG_PROTOCOL *Dialog = nullptr;
  if (EFI_ERROR(LocateProtocol(&Dialog))) {
    return;
  }
  // Two lines and the null that ends the array.
  PoolPtr<CHAR16 *> Lines(static_cast<CHAR16 **>(AllocateZeroPool(3 * sizeof(CHAR16 *))));
  if (!Lines) {
    return;
  }
  Lines[0] = const_cast<CHAR16 *>(u"Selected boot image did not authenticate.");
  Lines[1] = const_cast<CHAR16 *>(u"Please press enter to attempt boot to next device.");
  EFI_INPUT_KEY Enter = {0, 0x000D};
  UINT64 Output = 0;
  // Begin comes after the last early return, so it is always followed by End.
  BeginUserInteraction();
  Dialog->Show(u"Secure Boot", Lines.Get(), 2, &Enter, 1, FALSE, 0, &Output, TRUE);
  EndUserInteraction();
}

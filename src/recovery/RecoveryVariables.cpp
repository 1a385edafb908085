/** @file
  Reading and writing the recovery boot's variables.
**/
#include "recovery/RecoveryVariables.h"

#include "core/DriverGuids.h"

EFI_STATUS WriteRecoveryHandleVariable(const CHAR16 *Name, EFI_HANDLE Handle) {
  UINT64 Value = reinterpret_cast<UINTN>(Handle);
  return gRT->SetVariable(Name, &gPlatformVendorGuid, RECOVERY_HANDLE_ATTRIBUTES, sizeof(Value), &Value);
}

UINT64 GetRecoveryHandleVariable(const CHAR16 *Name) {
  if (Name == nullptr) {
    return 0;
  }
  UINT64 Value = 0;
  UINTN Size = sizeof(Value);
  UINT32 Attributes = 0;
  // A variable of another size is refused by the read (too small) or holds
  // no handle of ours; either way it names nothing.
  if (EFI_ERROR(gRT->GetVariable(Name, &gPlatformVendorGuid, &Attributes, &Size, &Value)) || Size != sizeof(Value)) {
    return 0;
  }
  return Value;
}

BOOLEAN IsColdResetMarkerPresent() {
  UINT8 Marker = 0;
  UINTN Size = sizeof(Marker);
  UINT32 Attributes = 0;
  return !EFI_ERROR(gRT->GetVariable(F11_COLD_RESET_NAME, &gPlatformVendorGuid, &Attributes, &Size, &Marker));
}

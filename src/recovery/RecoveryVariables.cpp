/** @file
  Reading and writing the recovery boot's variables.
**/
#include "recovery/RecoveryVariables.h"

#include "core/DriverGuids.h"

EFI_STATUS WriteRecoveryHandleVariable(const CHAR16 *Name, EFI_HANDLE Handle) {
  UINT64 Value = reinterpret_cast<UINTN>(Handle);
  return gRT->SetVariable(Name, &gPlatformVendorGuid, RECOVERY_HANDLE_ATTRIBUTES, sizeof(Value), &Value);
}

// TRUE when the vendor variable Name holds exactly Size bytes, read into
// Value. A variable of another size is refused by the read (too small) or
// is not the one asked for.
static BOOLEAN ReadVendorVariable(const CHAR16 *Name, VOID *Value, UINTN Size) {
  UINTN Read = Size;
  UINT32 Attributes = 0;
  return !EFI_ERROR(gRT->GetVariable(Name, &gPlatformVendorGuid, &Attributes, &Read, Value)) && Read == Size;
}

UINT64 GetRecoveryHandleVariable(const CHAR16 *Name) {
  UINT64 Value = 0;
  if (Name == nullptr || !ReadVendorVariable(Name, &Value, sizeof(Value))) {
    return 0;
  }
  return Value;
}

BOOLEAN IsColdResetMarkerPresent() {
  UINT8 Marker = 0;
  return ReadVendorVariable(F11_COLD_RESET_NAME, &Marker, sizeof(Marker));
}

/** @file
  The untyped protocol lookups that the typed ones of ProtocolLookup.h call.
**/
#include "ProtocolLookup.h"

EFI_STATUS LocateProtocolByGuid(const EFI_GUID &Guid, VOID **Interface) {
  *Interface = nullptr;
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&Guid, nullptr, &Found);
  if (!EFI_ERROR(Status)) {
    *Interface = Found;
  }
  return Status;
}

EFI_STATUS HandleProtocolByGuid(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID **Interface) {
  *Interface = nullptr;
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Handle, &Guid, &Found);
  if (!EFI_ERROR(Status)) {
    *Interface = Found;
  }
  return Status;
}

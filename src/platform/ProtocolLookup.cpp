/** @file
  The untyped protocol lookups that the typed ones of ProtocolLookup.h call,
  the handle search by protocol, and the handle of a protocol on a path.
**/
#include "ProtocolLookup.h"

#include "Globals.h"
#include "Pool.h"

EFI_STATUS LocateProtocolByGuid(const EFI_GUID &Guid, VOID **Interface) {
  *Interface = nullptr;
  // The firmware writes to a local, so whatever a failed call leaves there never reaches the
  // caller, whose pointer stays null.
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

EFI_STATUS LocateHandlesByProtocol(const EFI_GUID &Guid, UINTN *Count, EFI_HANDLE **Handles) {
  *Count = 0;
  *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &Guid, nullptr, Count, Handles);
  // Only a refusal for memory counts; EFI_NOT_FOUND, the answer when no handle carries Guid, must
  // not make OutOfResourcesSince report one.
  if (Status == EFI_OUT_OF_RESOURCES) {
    NoteOutOfResources();
  }
  // The firmware was given the caller's own Count and Handles, so both are cleared again in case
  // the failed call changed them.
  if (EFI_ERROR(Status)) {
    *Count = 0;
    *Handles = nullptr;
  }
  return Status;
}

EFI_HANDLE FindFirstHandle(const EFI_GUID &Protocol, HANDLE_MATCH Matches, const VOID *Context) {
  // Frees the handle array on every return; the matching handle is copied out first, so it stays
  // usable.
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &Protocol, nullptr, &Count, Handles.Out()))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Matches(Handles[Index], Context)) {
      return Handles[Index];
    }
  }
  return nullptr;
}

EFI_HANDLE LocateHandleOnPath(const EFI_GUID &Protocol, const EFI_DEVICE_PATH_PROTOCOL *Path,
                              EFI_DEVICE_PATH_PROTOCOL **Remaining) {
  // LocateDevicePath advances this pointer past the nodes it matched: with the handle on a
  // partition node followed by a file node, Rest ends at the file node.
  auto *Rest = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle = nullptr;
  if (Path == nullptr || EFI_ERROR(gBS->LocateDevicePath(&Protocol, &Rest, &Handle))) {
    return nullptr;
  }
  if (Remaining != nullptr) {
    *Remaining = Rest;
  }
  return Handle;
}

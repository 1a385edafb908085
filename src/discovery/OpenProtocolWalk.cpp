/** @file
  The walk over a handle's open-protocol information.
**/
#include "discovery/OpenProtocolWalk.h"

// A buffer the firmware could not allocate is recorded as memory running
// out; any other failure only means there is nothing to look at.
static BOOLEAN Succeeded(EFI_STATUS Status) {
  if (Status == EFI_OUT_OF_RESOURCES) {
    NoteOutOfResources();
  }
  return !EFI_ERROR(Status);
}

BOOLEAN WalkOpenProtocolEntries(EFI_HANDLE Handle, OPEN_ENTRY_VISITOR Visit, VOID *Context) {
  PoolPtr<EFI_GUID *> Protocols;
  UINTN ProtocolCount = 0;
  if (!Succeeded(gBS->ProtocolsPerHandle(Handle, Protocols.Out(), &ProtocolCount))) {
    return FALSE;
  }
  for (UINTN Protocol = 0; Protocol < ProtocolCount; Protocol++) {
    PoolPtr<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Entries;
    UINTN EntryCount = 0;
    if (!Succeeded(gBS->OpenProtocolInformation(Handle, Protocols[Protocol], Entries.Out(), &EntryCount))) {
      continue;
    }
    for (UINTN Entry = 0; Entry < EntryCount; Entry++) {
      if (Visit(Entries[Entry], Context)) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

/** @file
  A walk over the open-protocol information of a handle: every protocol on
  it, in the firmware's order, and every open entry of each. The buffers
  the firmware hands out are freed as the walk goes.
**/
#pragma once

#include "platform/Uefi.h"

// Calls Visit(Entry) for each open entry of each protocol on Handle until
// it returns TRUE; returns TRUE when it did. Protocols whose information
// cannot be read are passed over.
template <typename VISITOR>
BOOLEAN WalkOpenProtocolEntries(EFI_HANDLE Handle, VISITOR &&Visit) {
  PoolPtr<EFI_GUID *> Protocols;
  UINTN ProtocolCount = 0;
  EFI_STATUS Status = gBS->ProtocolsPerHandle(Handle, Protocols.Out(), &ProtocolCount);
  if (EFI_ERROR(Status)) {
    if (Status == EFI_OUT_OF_RESOURCES) {
      NoteOutOfResources();
    }
    return FALSE;
  }
  for (UINTN Protocol = 0; Protocol < ProtocolCount; Protocol++) {
    PoolPtr<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Entries;
    UINTN EntryCount = 0;
    Status = gBS->OpenProtocolInformation(Handle, Protocols[Protocol], Entries.Out(), &EntryCount);
    if (EFI_ERROR(Status)) {
      if (Status == EFI_OUT_OF_RESOURCES) {
        NoteOutOfResources();
      }
      continue;
    }
    for (UINTN Entry = 0; Entry < EntryCount; Entry++) {
      if (Visit(Entries[Entry])) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

// The handle of the PCI controller on the way to the device at DevicePath,
// or null.
inline EFI_HANDLE PciControllerOf(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  EFI_HANDLE Controller = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
  if (DevicePath == nullptr || EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Controller))) {
    return nullptr;
  }
  return Controller;
}

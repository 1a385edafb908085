/** @file
  A walk over the open-protocol information of a handle: every protocol on
  it, in the firmware's order, and every open entry of each. The buffers
  the firmware hands out are freed as the walk goes.
**/
#pragma once

#include "platform/Uefi.h"

// Calls Visit(Entry, Context) for each open entry of each protocol on
// Handle until it returns TRUE; returns TRUE when it did. Protocols whose
// information cannot be read are passed over.
typedef BOOLEAN (*OPEN_ENTRY_VISITOR)(const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry, VOID *Context);
BOOLEAN WalkOpenProtocolEntries(EFI_HANDLE Handle, OPEN_ENTRY_VISITOR Visit, VOID *Context);

// The same walk with Visit(Entry), a lambda or other callable.
template <typename VISITOR>
BOOLEAN WalkOpenProtocolEntries(EFI_HANDLE Handle, VISITOR &&Visit) {
  auto *Callable = &Visit;
  return WalkOpenProtocolEntries(
      Handle,
      [](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry, VOID *Context) -> BOOLEAN {
        return (*static_cast<decltype(Callable)>(Context))(Entry);
      },
      const_cast<VOID *>(static_cast<const VOID *>(Callable)));
}

// The handle of the PCI controller on the way to the device at DevicePath,
// or null.
inline EFI_HANDLE PciControllerOf(EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  return LocateHandleOnPath(gEfiPciIoProtocolGuid, DevicePath);
}

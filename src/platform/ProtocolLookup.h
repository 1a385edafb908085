/** @file
  Typed protocol lookups: a protocol's GUID is bound to its interface type
  once, so a call site cannot pair a GUID with the wrong type.

    BIND_PROTOCOL_GUID(EFI_BLOCK_IO_PROTOCOL, gEfiBlockIoProtocolGuid);
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    if (EFI_ERROR(HandleProtocol(Handle, &BlockIo))) ...
**/
#pragma once

#include "Globals.h"

template <typename T>
struct PROTOCOL_GUID_OF;  // no binding for this type: it will not compile

#define BIND_PROTOCOL_GUID(Type, GuidConstant)             \
  template <>                                              \
  struct PROTOCOL_GUID_OF<Type> {                          \
    static constexpr const EFI_GUID &Guid = GuidConstant;  \
  }

template <typename T>
constexpr const EFI_GUID &ProtocolGuid() {
  return PROTOCOL_GUID_OF<T>::Guid;
}

// The untyped lookups behind the typed ones below, so that the image holds
// one copy of each rather than one per interface type. *Interface is null
// unless the lookup succeeds.
EFI_STATUS LocateProtocolByGuid(const EFI_GUID &Guid, VOID **Interface);
EFI_STATUS HandleProtocolByGuid(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID **Interface);

// LocateHandleBuffer(ByProtocol) for Guid: *Handles (new pool, the caller's)
// and *Count, or null and 0 with the status; a refusal for lack of memory is
// counted (NoteOutOfResources), so that a search that found nothing can tell.
EFI_STATUS LocateHandlesByProtocol(const EFI_GUID &Guid, UINTN *Count, EFI_HANDLE **Handles);

// The first handle carrying Protocol, in the firmware's handle order, for
// which Matches(Handle, Context) holds; null when there is none or the
// handles cannot be listed.
typedef BOOLEAN (*HANDLE_MATCH)(EFI_HANDLE Handle, const VOID *Context);
EFI_HANDLE FindFirstHandle(const EFI_GUID &Protocol, HANDLE_MATCH Matches, const VOID *Context);

// The handle carrying Protocol that is closest to the end of Path (the
// firmware's LocateDevicePath over a copy of the pointer), or null when Path
// is null or no handle on it carries Protocol. When a handle is found and
// Remaining is not null, *Remaining points at the rest of Path after it.
EFI_HANDLE LocateHandleOnPath(const EFI_GUID &Protocol, const EFI_DEVICE_PATH_PROTOCOL *Path,
                              EFI_DEVICE_PATH_PROTOCOL **Remaining = nullptr);

// LocateProtocol for T's GUID; *Interface is null unless it succeeds.
// (The untyped lookup stores straight into *Interface: a call site costs
// no more than the untyped call.)
template <typename T>
inline EFI_STATUS LocateProtocol(T **Interface) {
  return LocateProtocolByGuid(ProtocolGuid<T>(), reinterpret_cast<VOID **>(Interface));
}

// HandleProtocol for T's GUID; *Interface is null unless it succeeds.
template <typename T>
inline EFI_STATUS HandleProtocol(EFI_HANDLE Handle, T **Interface) {
  return HandleProtocolByGuid(Handle, ProtocolGuid<T>(), reinterpret_cast<VOID **>(Interface));
}

// Installs one interface on *Handle (a new handle when *Handle is null).
inline EFI_STATUS InstallProtocol(EFI_HANDLE *Handle, const EFI_GUID &Guid, VOID *Interface) {
  return gBS->InstallMultipleProtocolInterfaces(Handle, &Guid, Interface, nullptr, nullptr, nullptr);
}

#include "protocols/DevicePath.h"
#include "protocols/LoadedImage.h"
#include "protocols/Pcd.h"
#include "protocols/SimpleFileSystem.h"
#include "protocols/SimpleText.h"
#include "protocols/StatusCode.h"
#include "protocols/Hii.h"
#include "protocols/PciIo.h"

BIND_PROTOCOL_GUID(EFI_DEVICE_PATH_PROTOCOL, gEfiDevicePathProtocolGuid);
BIND_PROTOCOL_GUID(EFI_LOADED_IMAGE_PROTOCOL, gEfiLoadedImageProtocolGuid);
BIND_PROTOCOL_GUID(PCD_PROTOCOL, gPcdProtocolGuid);
BIND_PROTOCOL_GUID(EFI_PCD_PROTOCOL, gEfiPcdProtocolGuid);
BIND_PROTOCOL_GUID(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, gEfiSimpleFileSystemProtocolGuid);
BIND_PROTOCOL_GUID(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, gEfiSimpleTextOutProtocolGuid);
BIND_PROTOCOL_GUID(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL, gEfiSimpleTextInputExProtocolGuid);
BIND_PROTOCOL_GUID(EFI_STATUS_CODE_PROTOCOL, gEfiStatusCodeRuntimeProtocolGuid);
BIND_PROTOCOL_GUID(EFI_HII_DATABASE_PROTOCOL, gEfiHiiDatabaseProtocolGuid);
BIND_PROTOCOL_GUID(EFI_HII_STRING_PROTOCOL, gEfiHiiStringProtocolGuid);
BIND_PROTOCOL_GUID(EFI_PCI_IO_PROTOCOL, gEfiPciIoProtocolGuid);

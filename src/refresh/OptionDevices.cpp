/** @file
  What the refresh asks about one option: whether a device that its path
  names is present (a block device, a file system without block device, a
  load-file device) and whether the boot manager reserves its description.
**/
#include "refresh/OptionDevices.h"

#include "bootmodel/OptionKinds.h"
#include "core/DriverState.h"
#include "core/PlatformBootHooks.h"
#include "platform/PathComparison.h"
#include "platform/protocols/LoadFile.h"

// TRUE when the device path of Handle, without its end node, is the start
// of EntryPath.
static BOOLEAN HandleBeginsPath(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL *EntryPath) {
  const EFI_DEVICE_PATH_PROTOCOL *HandlePath = DevicePathFromHandle(Handle);
  UINTN HandleSize = GetDevicePathSize(HandlePath);
  if (HandleSize < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return FALSE;
  }
  return PathHasPrefix(EntryPath, HandlePath, HandleSize - sizeof(EFI_DEVICE_PATH_PROTOCOL));
}

// Calls Accept(Handle) on each handle carrying Protocol whose device path
// begins Entry's path, until it answers TRUE.
template <typename ACCEPT>
static BOOLEAN FindDeviceOfPath(const BOOT_ENTRY *Entry, const EFI_GUID &Protocol, ACCEPT &&Accept) {
  if (Entry == nullptr) {
    return FALSE;
  }
  if (GetDevicePathSize(Entry->DevicePath) == 0) {
    return FALSE;
  }
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  if (EFI_ERROR(LocateHandlesByProtocol(Protocol, &Count, Handles.Out()))) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (HandleBeginsPath(Handles[Index], Entry->DevicePath) && Accept(Handles[Index])) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN FindBlockIoDeviceOfPath(const BOOT_ENTRY *Entry, EFI_BLOCK_IO_PROTOCOL **BlockIo) {
  return FindDeviceOfPath(Entry, gEfiBlockIoProtocolGuid,
                          [&](EFI_HANDLE Handle) { return !EFI_ERROR(HandleProtocol(Handle, BlockIo)); });
}

BOOLEAN FindFileSystemDeviceOfPath(const BOOT_ENTRY *Entry) {
  return FindDeviceOfPath(Entry, gEfiSimpleFileSystemProtocolGuid, [](EFI_HANDLE Handle) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    return EFI_ERROR(HandleProtocol(Handle, &BlockIo));
  });
}

BOOLEAN FindLoadFileDeviceOfPath(const BOOT_ENTRY *Entry) {
  return FindDeviceOfPath(Entry, gEfiLoadFileProtocolGuid, [](EFI_HANDLE) { return TRUE; });
}

// The boot manager's list of reserved descriptions, or null.
static const RESERVED_DESCRIPTION_LIST *ReservedDescriptionList() {
  if (gDriverState.RefreshHookRecord == nullptr && EFI_ERROR(LocateProtocol(&gDriverState.RefreshHookRecord))) {
    return nullptr;
  }
  return gDriverState.RefreshHookRecord->ReservedDescriptions;
}

BOOLEAN IsReservedDescription(const BOOT_ENTRY *Entry) {
  if (Entry == nullptr || IsLegacyOption(Entry) || Entry->Description == nullptr) {
    return FALSE;
  }
  const RESERVED_DESCRIPTION_LIST *List = ReservedDescriptionList();
  if (List == nullptr || List->Descriptions == nullptr) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < List->Count; Index++) {
    // The list is the boot manager's: a null slot in it names nothing.
    const CHAR16 *Reserved = List->Descriptions[Index];
    if (Reserved != nullptr && StrCmp(Reserved, Entry->Description) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

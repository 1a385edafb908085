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
#include "platform/protocols/BlockIo.h"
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

// The devices an option may name, in the order they are looked for: a block
// device, a file system without a block device under it, a load-file
// device. A handle of the protocol is asked about Block I/O unless
// BlockIo is ANY.
enum BLOCK_IO_TEST { BLOCK_IO_PRESENT, BLOCK_IO_ABSENT, BLOCK_IO_ANY };

struct OPTION_DEVICE_KIND {
  const EFI_GUID *Protocol;
  BLOCK_IO_TEST BlockIo;
};

static constexpr OPTION_DEVICE_KIND kOptionDeviceKinds[] = {
    {&gEfiBlockIoProtocolGuid, BLOCK_IO_PRESENT},
    {&gEfiSimpleFileSystemProtocolGuid, BLOCK_IO_ABSENT},
    {&gEfiLoadFileProtocolGuid, BLOCK_IO_ANY},
};

static BOOLEAN PassesBlockIoTest(EFI_HANDLE Handle, BLOCK_IO_TEST Test) {
  if (Test == BLOCK_IO_ANY) {
    return TRUE;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  return EFI_ERROR(HandleProtocol(Handle, &BlockIo)) == (Test == BLOCK_IO_ABSENT);
}

// TRUE when a handle carrying Kind's protocol, whose device path begins
// Path, passes Kind's Block I/O test.
static BOOLEAN FindDeviceOfKind(const EFI_DEVICE_PATH_PROTOCOL *Path, const OPTION_DEVICE_KIND &Kind) {
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  // A failed search lists no handles.
  LocateHandlesByProtocol(*Kind.Protocol, &Count, Handles.Out());
  for (UINTN Index = 0; Index < Count; Index++) {
    if (HandleBeginsPath(Handles[Index], Path) && PassesBlockIoTest(Handles[Index], Kind.BlockIo)) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN IsDeviceOfPathPresent(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  for (const OPTION_DEVICE_KIND &Kind : kOptionDeviceKinds) {
    if (FindDeviceOfKind(Path, Kind)) {
      return TRUE;
    }
  }
  return FALSE;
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

/** @file
  Enumeration of the bootable devices: block devices in two passes (removable
  media, then fixed), file systems that have no block device under them, and
  network devices when network boot is enabled, each group in the order of
  the firmware's handle buffer.
**/
#include "discovery/BootDeviceEnumeration.h"

#include "bootmodel/PlatformBootLists.h"
#include "core/DriverGuids.h"
#include "discovery/BootDescription.h"
#include "discovery/PlatformDeviceProtocols.h"
#include "platform/protocols/BlockIo.h"
#include "platform/protocols/LoadFile.h"

// Formatted descriptions are built in buffers of this many bytes.
static constexpr UINTN DESCRIPTION_BUFFER_SIZE = 200;

static constexpr BOOLEAN kBlockDevicePasses[] = {TRUE, FALSE};

struct BOOT_DEVICE_LIST {
  BOOT_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  BOOT_DEVICE_FILTER_PROTOCOL *Filter = nullptr;
  // Set once: a filter that answers SUCCESS without deciding repeats its
  // last decision.
  BOOLEAN Include = TRUE;
};

BOOLEAN IsNetworkBootEnabled() { return ReadPlatformBootOptionsByte(BOOT_OPTIONS_NETWORK_OFFSET) == 1; }

// Whether the platform's filter keeps the device at DevicePath out.
static BOOLEAN IsFilteredOut(BOOT_DEVICE_LIST &List, EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (List.Filter == nullptr) {
    return FALSE;
  }
  return List.Filter->CheckDevice(DevicePath, &List.Include) == EFI_SUCCESS && !List.Include;
}

// Appends a record of the device; a record that cannot be made is left out.
static VOID AppendDevice(BOOT_DEVICE_LIST &List, const CHAR16 *Description, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                         UINT32 DeviceClass) {
  if (EFI_ERROR(AppendBootEntrySlot(&List.Entries, &List.Count))) {
    return;
  }
  BOOT_ENTRY &Entry = List.Entries[List.Count - 1];
  if (EFI_ERROR(InitializeBootEntry(&Entry, BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE,
                                    Description, DevicePath, nullptr, 0, nullptr)) ||
      Entry.DevicePath == nullptr) {
    FreeBootEntry(&Entry);
    List.Count--;  // the slot stays in the block, unused, and goes with it
    return;
  }
  Entry.PlatformFlags = DeviceClass;
}

static VOID AddBlockDevice(BOOT_DEVICE_LIST &List, EFI_HANDLE Handle, BOOLEAN RemovablePass) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (EFI_ERROR(HandleProtocol(Handle, &BlockIo))) {
    return;
  }
  // Partitions boot through the option of their whole device.
  if (BlockIo->Media->LogicalPartition || BlockIo->Media->RemovableMedia != RemovablePass) {
    return;
  }
  PoolPtr<CHAR16> Description(DescribeBootDevice(Handle));
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromHandle(Handle);
  if (!Description || DevicePath == nullptr || IsFilteredOut(List, DevicePath)) {
    return;
  }
  AppendDevice(List, Description.Get(), DevicePath,
               RemovablePass ? BOOT_DEVICE_CLASS_REMOVABLE : BOOT_DEVICE_CLASS_FIXED);
}

static VOID AddFileSystem(BOOT_DEVICE_LIST &List, EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (!EFI_ERROR(HandleProtocol(Handle, &BlockIo))) {
    return;  // listed with its block device
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromHandle(Handle);
  if (DevicePath == nullptr || IsFilteredOut(List, DevicePath)) {
    return;
  }
  AppendDevice(List, u"UEFI Non-Block Boot Device", DevicePath, 0);
}

static VOID AddNetworkDevice(BOOT_DEVICE_LIST &List, EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromHandle(Handle);
  if (DevicePath == nullptr || IsFilteredOut(List, DevicePath)) {
    return;
  }
  PoolPtr<CHAR16> Type(DescribeByDevicePathType(Handle));
  if (!Type) {
    return;
  }
  // The name is the network driver's, of unknown size: read within bounds.
  const CHAR16 *Name = GetNetworkControllerName(Handle);
  CHAR16 Description[DESCRIPTION_BUFFER_SIZE / sizeof(CHAR16)];
  TEXT_BUFFER Out = StartText(Description, sizeof(Description));
  AppendText(Out, Type.Get());
  if (Name != nullptr) {
    AppendText(Out, u" - ");
    AppendText(Out, Name, CONTROLLER_NAME_MAX_LENGTH);
  }
  AppendDevice(List, Description, DevicePath, 0);
}

// Calls Add(List, Handle) for every handle with the protocol, in the order
// of the firmware's handle buffer; nothing when the query fails.
template <typename ADD>
static VOID ForEachHandleWith(const EFI_GUID &Protocol, BOOT_DEVICE_LIST &List, ADD &&Add) {
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  LocateHandlesByProtocol(Protocol, &Count, Handles.Out());
  for (UINTN Index = 0; Index < Count; Index++) {
    Add(List, Handles[Index]);
  }
}

BOOT_ENTRY *EnumerateBootDevices(UINTN *Count) {
  BOOT_DEVICE_LIST List;
  LocateProtocol(&List.Filter);

  PoolPtr<EFI_HANDLE> BlockHandles;
  UINTN BlockCount = 0;
  // A failed search lists no handles.
  LocateHandlesByProtocol(gEfiBlockIoProtocolGuid, &BlockCount, BlockHandles.Out());
  // Removable media first: a CD or a stick comes before every fixed disk.
  for (BOOLEAN RemovablePass : kBlockDevicePasses) {
    for (UINTN Index = 0; Index < BlockCount; Index++) {
      AddBlockDevice(List, BlockHandles[Index], RemovablePass);
    }
  }
  BlockHandles.Reset();

  ForEachHandleWith(gEfiSimpleFileSystemProtocolGuid, List, AddFileSystem);
  if (IsNetworkBootEnabled()) {
    ForEachHandleWith(gEfiLoadFileProtocolGuid, List, AddNetworkDevice);
  }

  if (List.Count == 0) {
    FreePool(List.Entries);  // slots of records that could not be made
    List.Entries = nullptr;
  }
  *Count = List.Count;
  return List.Entries;
}

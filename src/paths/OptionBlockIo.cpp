/** @file
  The Block I/O handle of the device a boot option names.
**/
#include "paths/OptionBlockIo.h"

#include "paths/ShortFormExpansion.h"
#include "platform/PathNodes.h"
#include "platform/protocols/BlockIo.h"

static EFI_HANDLE LocateBlockIo(EFI_DEVICE_PATH_PROTOCOL *Path) {
  return LocateHandleOnPath(gEfiBlockIoProtocolGuid, Path);
}

EFI_HANDLE FindBlockIoHandleOfEntry(const BOOT_ENTRY *Entry) {
  if (Entry == nullptr || GetDevicePathSize(Entry->DevicePath) == 0 ||
      PathStartsWith(Entry->DevicePath, BBS_DEVICE_PATH, BBS_BBS_DP)) {
    return nullptr;
  }
  EFI_HANDLE Handle = LocateBlockIo(Entry->DevicePath);
  if (Handle != nullptr || !PathStartsWith(Entry->DevicePath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
    return Handle;
  }
  // A copy that could not be made expands to nothing, and no handle is on
  // a null path.
  EFI_DEVICE_PATH_PROTOCOL *Expanded = DuplicateDevicePath(Entry->DevicePath);
  ExpandShortHdPath(&Expanded);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Full(Expanded);
  return LocateBlockIo(Full.Get());
}

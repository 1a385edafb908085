/** @file
  Bounded node searches over device paths.
**/
#include "platform/PathNodes.h"

// Before walking, the functions use a GetDevicePathSize of 0 as the sign of a null or malformed
// path. The walks stop at the first end node of either kind, so in a multi-instance path only the
// first instance is seen.
const EFI_DEVICE_PATH_PROTOCOL *FindPathNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType) {
  if (GetDevicePathSize(Path) == 0) {
    return nullptr;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == Type && DevicePathSubType(Node) == SubType) {
      return Node;
    }
  }
  return nullptr;
}

BOOLEAN PathStartsWith(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType) {
  if (GetDevicePathSize(Path) == 0) {
    return FALSE;
  }
  return DevicePathType(Path) == Type && DevicePathSubType(Path) == SubType;
}

// Nodes of 12 and 6 bytes before a 4-byte end node give 18, while GetDevicePathSize gives 22. A
// path that is only an end node also gives 0.
UINTN PathLengthWithoutEnd(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (GetDevicePathSize(Path) == 0) {
    return 0;
  }
  UINTN Length = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    Length += DevicePathNodeLength(Node);
  }
  return Length;
}

UINTN CountPathNodes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (GetDevicePathSize(Path) == 0) {
    return 0;
  }
  UINTN Count = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    Count++;
  }
  return Count;
}

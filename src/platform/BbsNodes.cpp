/** @file
  Reading the BBS node of a legacy option's path.
**/
#include "platform/BbsNodes.h"

#include "platform/PathNodes.h"

// Reads a node's device type only after its null, type, subtype and length checks pass; the path
// variant tests the leading node first.
BOOLEAN IsBbsNodeOfType(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT16 DeviceType) {
  if (Node == nullptr || DevicePathType(Node) != BBS_DEVICE_PATH || DevicePathSubType(Node) != BBS_BBS_DP ||
      DevicePathNodeLength(Node) < offsetof(BBS_BBS_DEVICE_PATH, StatusFlag)) {
    return FALSE;
  }
  // The length check guarantees both bytes: DeviceType ends at offset 6.
  return ReadUnaligned16(&reinterpret_cast<const BBS_BBS_DEVICE_PATH *>(Node)->DeviceType) == DeviceType;
}

BOOLEAN PathStartsWithBbsType(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT16 DeviceType) {
  return PathStartsWith(Path, BBS_DEVICE_PATH, BBS_BBS_DP) && IsBbsNodeOfType(Path, DeviceType);
}

/** @file
  Instance operations on multi-instance device paths: the walk over the
  instances, the hard-drive node match, removal of an instance and the
  membership test.
**/
#pragma once

#include "platform/Uefi.h"

// Calls Visit(Instance, InstanceSize) with a pool copy of each instance of
// Multi in turn (its end node included in InstanceSize; the copy is freed
// after the call) until Visit answers TRUE. The walk ends early when an
// instance cannot be copied. TRUE when Visit answered TRUE.
template <typename VISIT>
BOOLEAN ForEachPathInstance(const EFI_DEVICE_PATH_PROTOCOL *Multi, VISIT &&Visit) {
  EFI_DEVICE_PATH_PROTOCOL *Cursor = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Multi);
  while (Cursor != nullptr) {
    UINTN InstanceSize = 0;
    DevicePathPtr Instance(GetNextDevicePathInstance(&Cursor, &InstanceSize));
    if (!Instance) {
      return FALSE;
    }
    if (Visit(Instance.Get(), InstanceSize)) {
      return TRUE;
    }
  }
  return FALSE;
}

// TRUE when A holds a hard-drive node and its first one names the same
// partition as B's first node: same partition format, same signature type
// and the same signature (4 bytes for an MBR disk, 16 for a GUID).
BOOLEAN MatchHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);

// A new multi-instance path holding the instances of Multi that differ from
// Single over the shorter of the two lengths (null when none is left); Multi
// itself when either argument is null.
EFI_DEVICE_PATH_PROTOCOL *RemovePathInstance(EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single);

// TRUE when an instance of Multi equals Single byte for byte, end included.
BOOLEAN PathHasInstance(EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single);

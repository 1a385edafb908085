/** @file
  Instance operations on multi-instance device paths: the walk over the
  instances, the hard-drive node match, removal of an instance and the
  membership test.
**/
#pragma once

#include "platform/Uefi.h"

// Calls Visit(Instance, InstanceSize) with the owner of a pool copy of each
// instance of Multi in turn (its end node included in InstanceSize; the
// copy is freed after the call unless Visit releases it) until Visit
// answers TRUE. EFI_ABORTED when Visit answered
// TRUE, EFI_OUT_OF_RESOURCES when an instance could not be copied (which the
// walk also reports for a malformed path), else EFI_SUCCESS.
template <typename VISIT>
EFI_STATUS ForEachPathInstance(const EFI_DEVICE_PATH_PROTOCOL *Multi, VISIT &&Visit) {
  EFI_DEVICE_PATH_PROTOCOL *Cursor = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Multi);
  while (Cursor != nullptr) {
    UINTN InstanceSize = 0;
    DevicePathPtr Instance(GetNextDevicePathInstance(&Cursor, &InstanceSize));
    if (!Instance) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (Visit(Instance, InstanceSize)) {
      return EFI_ABORTED;
    }
  }
  return EFI_SUCCESS;
}

// TRUE when A holds a hard-drive node and its first one names the same
// partition as B's first node: same partition format, same signature type
// and the same signature (4 bytes for an MBR disk, 16 for a GUID).
BOOLEAN MatchHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);

// A new multi-instance path holding the instances of Multi that differ from
// Single over the shorter of the two lengths (null when none is left, or
// when it cannot be built); Multi itself when either argument is null.
EFI_DEVICE_PATH_PROTOCOL *RemovePathInstance(EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single);

// The same, telling an empty result from a failure: EFI_SUCCESS with
// *Result the new path (null when none is left); INVALID_PARAMETER for a
// null or malformed path; OUT_OF_RESOURCES when the pool runs out (*Result
// null in both).
EFI_STATUS RemovePathInstances(EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single,
                               EFI_DEVICE_PATH_PROTOCOL **Result);

// TRUE when an instance of Multi equals Single byte for byte, end included.
BOOLEAN PathHasInstance(EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single);

/** @file
  Instance operations on multi-instance device paths: the hard-drive node
  match, removal of an instance and the membership test.
**/
#include "platform/PathInstances.h"

#include "platform/PathNodes.h"

static const HARDDRIVE_DEVICE_PATH *AsHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == nullptr || DevicePathNodeLength(Node) < sizeof(HARDDRIVE_DEVICE_PATH)) {
    return nullptr;
  }
  return reinterpret_cast<const HARDDRIVE_DEVICE_PATH *>(Node);
}

BOOLEAN MatchHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  if (A == nullptr || B == nullptr || !PathStartsWith(B, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
    return FALSE;
  }
  const HARDDRIVE_DEVICE_PATH *Wanted = AsHardDriveNode(B);
  const HARDDRIVE_DEVICE_PATH *Found = AsHardDriveNode(FindPathNode(A, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP));
  if (Wanted == nullptr || Found == nullptr) {
    return FALSE;
  }
  if (Found->MBRType != Wanted->MBRType || Found->SignatureType != Wanted->SignatureType) {
    return FALSE;
  }
  switch (Wanted->SignatureType) {
    case SIGNATURE_TYPE_MBR:
      return CompareMem(Found->Signature, Wanted->Signature, 4) == 0;
    case SIGNATURE_TYPE_GUID:
      return CompareMem(Found->Signature, Wanted->Signature, 16) == 0;
    default:
      return FALSE;
  }
}

static UINTN Smaller(UINTN A, UINTN B) { return A < B ? A : B; }

EFI_STATUS RemovePathInstances(EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single,
                               EFI_DEVICE_PATH_PROTOCOL **Result) {
  *Result = nullptr;
  // Checked once here, so that a failed instance copy below can only mean
  // the pool ran out.
  if (GetDevicePathSize(Multi) == 0 || GetDevicePathSize(Single) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN SingleLength = PathLengthWithoutEnd(Single);
  DevicePathPtr Kept;
  // The walk stops early only when the pool runs out: for a copy of an
  // instance or for the longer result.
  EFI_STATUS Walk = ForEachPathInstance(Multi, [&](DevicePathPtr &Instance, UINTN InstanceSize) {
    // Instances are compared over the shorter length, end nodes left out, so
    // a cached path and a longer path to the same partition count as one.
    UINTN Length = Smaller(InstanceSize - PATH_END_NODE_LENGTH, SingleLength);
    if (Length == 0 || CompareMem(Instance.Get(), Single, Length) == 0) {
      return FALSE;
    }
    DevicePathPtr Appended(AppendDevicePathInstance(Kept.Get(), Instance.Get()));
    if (!Appended) {
      return TRUE;
    }
    Kept.Reset(Appended.Release());
    return FALSE;
  });
  if (Walk != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Result = Kept.Release();
  return EFI_SUCCESS;
}

EFI_DEVICE_PATH_PROTOCOL *RemovePathInstance(EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single) {
  if (Multi == nullptr || Single == nullptr) {
    return Multi;
  }
  EFI_DEVICE_PATH_PROTOCOL *Result = nullptr;
  RemovePathInstances(Multi, Single, &Result);
  return Result;
}

BOOLEAN PathHasInstance(EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single) {
  UINTN SingleSize = GetDevicePathSize(Single);
  if (Multi == nullptr || SingleSize == 0) {
    return FALSE;
  }
  EFI_STATUS Walk = ForEachPathInstance(Multi, [&](DevicePathPtr &Instance, UINTN InstanceSize) {
    // Equal sizes first: the comparison never reads past Single's bytes.
    return InstanceSize == SingleSize && CompareMem(Instance.Get(), Single, InstanceSize) == 0;
  });
  return Walk == EFI_ABORTED;
}

/** @file
  Comparisons of two device paths: a device's path with an option's path
  (the PCI nodes in order, then every node of the device's path found
  somewhere in the option's), equality and the byte prefix.
**/
#include "platform/PathComparison.h"

#include "platform/PathNodes.h"

static const PCI_DEVICE_PATH *AsPciNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (DevicePathType(Node) != HARDWARE_DEVICE_PATH || DevicePathSubType(Node) != HW_PCI_DP ||
      DevicePathNodeLength(Node) < sizeof(PCI_DEVICE_PATH)) {
    return nullptr;
  }
  return reinterpret_cast<const PCI_DEVICE_PATH *>(Node);
}

// The next PCI node of Path from Node on (Node included), or null.
static const EFI_DEVICE_PATH_PROTOCOL *NextPciNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  for (; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    if (AsPciNode(Node) != nullptr) {
      return Node;
    }
  }
  return nullptr;
}

// Each PCI node of A, in order, meets a PCI node of B with the same device
// and function, in order.
static BOOLEAN PciNodesAgree(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  const EFI_DEVICE_PATH_PROTOCOL *Next = B;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = A; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    const PCI_DEVICE_PATH *Wanted = AsPciNode(Node);
    if (Wanted == nullptr) {
      continue;
    }
    const EFI_DEVICE_PATH_PROTOCOL *Found = Next != nullptr ? NextPciNode(Next) : nullptr;
    if (Found == nullptr) {
      return FALSE;
    }
    const PCI_DEVICE_PATH *Pci = AsPciNode(Found);
    if (Pci->Device != Wanted->Device || Pci->Function != Wanted->Function) {
      return FALSE;
    }
    if (IsDevicePathEndType(NextDevicePathNode(Node))) {
      return TRUE;
    }
    Next = NextDevicePathNode(Found);
  }
  return TRUE;
}

BOOLEAN PathMatchesDevice(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  if (GetDevicePathSize(A) == 0 || GetDevicePathSize(B) == 0 || IsDevicePathEndType(A)) {
    return FALSE;
  }
  return PciNodesAgree(A, B) && PathNodesContainedIn(A, B);
}

static BOOLEAN SameNode(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second) {
  UINTN Length = DevicePathNodeLength(First);
  return Length == DevicePathNodeLength(Second) && CompareMem(First, Second, Length) == 0;
}

// Pairs Node with the first node of B that equals it and is still free.
static BOOLEAN PairNode(const EFI_DEVICE_PATH_PROTOCOL *Node, const EFI_DEVICE_PATH_PROTOCOL *B, BOOLEAN *Paired) {
  UINTN Index = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Other = B; !IsDevicePathEndType(Other);
       Other = NextDevicePathNode(Other), Index++) {
    if (!Paired[Index] && SameNode(Node, Other)) {
      Paired[Index] = TRUE;
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN PathNodesContainedIn(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  if (GetDevicePathSize(A) == 0 || GetDevicePathSize(B) == 0) {
    return FALSE;
  }
  UINTN CountB = CountPathNodes(B);
  if (CountB < CountPathNodes(A)) {
    return FALSE;
  }
  PoolPtr<BOOLEAN> Paired(static_cast<BOOLEAN *>(AllocateZeroPool(CountB + 1)));
  if (!Paired) {
    return FALSE;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = A; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    if (!PairNode(Node, B, Paired.Get())) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN DevicePathsEqual(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  // A null path has size 0, as a malformed one.
  UINTN Size = GetDevicePathSize(A);
  return Size != 0 && Size == GetDevicePathSize(B) && CompareMem(A, B, Size) == 0;
}

BOOLEAN PathHasPrefix(const EFI_DEVICE_PATH_PROTOCOL *Path, const VOID *Prefix, UINTN Length) {
  if (Path == nullptr) {
    return FALSE;
  }
  return GetDevicePathSize(Path) >= Length && CompareMem(Path, Prefix, Length) == 0;
}

BOOLEAN PathBeginsWithPath(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Prefix) {
  UINTN Size = GetDevicePathSize(Prefix);
  return Size != 0 && PathHasPrefix(Path, Prefix, Size);
}

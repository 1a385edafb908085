/** @file
  The UEFI devices behind BBS table entries.
**/
#include "legacy/BbsDevicePaths.h"

#include "platform/PathNodes.h"
#include "platform/ProtocolLookup.h"
#include "platform/protocols/DiskInfo.h"

namespace {

// A handle buffer of one protocol, freed with its owner.
struct HANDLE_LIST {
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
};

}  // namespace

// A refusal for lack of memory is counted, so that the refresh can tell a
// device it could not look for from one that is not there.
static BOOLEAN LocateHandles(const EFI_GUID &Protocol, HANDLE_LIST *List) {
  return !EFI_ERROR(LocateHandlesByProtocol(Protocol, &List->Count, List->Handles.Out()));
}

// Whether Handle's PCI I/O is the function at Bus, Device and Function
// (the segment is not compared).
static BOOLEAN IsPciFunctionAt(EFI_HANDLE Handle, UINT32 Bus, UINT32 Device, UINT32 Function) {
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  UINTN Segment = 0, AtBus = 0, AtDevice = 0, AtFunction = 0;
  return !EFI_ERROR(HandleProtocol(Handle, &PciIo)) && PciIo != nullptr &&
         !EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &AtBus, &AtDevice, &AtFunction)) && AtBus == Bus &&
         AtDevice == Device && AtFunction == Function;
}

EFI_DEVICE_PATH_PROTOCOL *FindPciDevicePath(UINT32 Bus, UINT32 Device, UINT32 Function) {
  HANDLE_LIST Pci;
  if (!LocateHandles(gEfiPciIoProtocolGuid, &Pci)) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Pci.Count; Index++) {
    if (IsPciFunctionAt(Pci.Handles[Index], Bus, Device, Function)) {
      return DevicePathFromHandle(Pci.Handles[Index]);
    }
  }
  return nullptr;
}

BOOLEAN DevicePathAtPciLocation(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT32 Bus, UINT32 Device, UINT32 Function) {
  EFI_HANDLE Handle = LocateHandleOnPath(gEfiPciIoProtocolGuid, Path);
  return Handle != nullptr && IsPciFunctionAt(Handle, Bus, Device, Function);
}

template <typename NODE>
static BOOLEAN FindNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 SubType, const NODE **Node) {
  const EFI_DEVICE_PATH_PROTOCOL *Found = FindPathNode(Path, MESSAGING_DEVICE_PATH, SubType);
  // A node shorter than its layout does not hold the fields asked for.
  if (Found == nullptr || DevicePathNodeLength(Found) < sizeof(NODE)) {
    return FALSE;
  }
  if (Node != nullptr) {
    *Node = reinterpret_cast<const NODE *>(Found);
  }
  return TRUE;
}

BOOLEAN FindSataNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const SATA_DEVICE_PATH **Node) {
  return FindNode(Path, MSG_SATA_DP, Node);
}

BOOLEAN FindNvmeNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const NVME_NAMESPACE_DEVICE_PATH **Node) {
  return FindNode(Path, MSG_NVME_NAMESPACE_DP, Node);
}

namespace {

// What tells the wanted disk from the others behind its controller.
struct DISK_MATCH {
  const EFI_GUID *Interface;
  BOOLEAN (*NodeMatches)(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT32 First, UINT32 Second);
  UINT32 First;
  UINT32 Second;
};

}  // namespace

static BOOLEAN SataNodeMatches(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT32 HbaPort, UINT32 MultiplierPort) {
  const SATA_DEVICE_PATH *Node = nullptr;
  return FindSataNode(Path, &Node) && Node->HBAPortNumber == HbaPort &&
         Node->PortMultiplierPortNumber == MultiplierPort;
}

static BOOLEAN NvmeNodeMatches(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT32 NamespaceId, UINT32) {
  const NVME_NAMESPACE_DEVICE_PATH *Node = nullptr;
  return FindNvmeNode(Path, &Node) && Node->NamespaceId == NamespaceId;
}

// The first disk of the given bus kind whose path leads through the
// controller at (Bus, Device, Function) and whose node matches.
static EFI_DEVICE_PATH_PROTOCOL *FindDiskPath(UINT32 Bus, UINT32 Device, UINT32 Function, const DISK_MATCH &Match) {
  HANDLE_LIST Disks;
  if (!LocateHandles(gEfiDiskInfoProtocolGuid, &Disks)) {
    return nullptr;
  }
  for (UINTN Disk = 0; Disk < Disks.Count; Disk++) {
    EFI_DISK_INFO_PROTOCOL *Info = nullptr;
    if (EFI_ERROR(HandleProtocol(Disks.Handles[Disk], &Info)) || !CompareGuid(&Info->Interface, Match.Interface)) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Disks.Handles[Disk]);
    if (DevicePathAtPciLocation(Path, Bus, Device, Function) && Match.NodeMatches(Path, Match.First, Match.Second)) {
      return Path;
    }
  }
  return nullptr;
}

EFI_DEVICE_PATH_PROTOCOL *FindSataDiskPath(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 HbaPort,
                                           UINT32 PortMultiplierPort) {
  return FindDiskPath(Bus, Device, Function,
                      {&gEfiDiskInfoAhciInterfaceGuid, SataNodeMatches, HbaPort, PortMultiplierPort});
}

EFI_DEVICE_PATH_PROTOCOL *FindNvmeDiskPath(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 NamespaceId) {
  return FindDiskPath(Bus, Device, Function, {&gEfiDiskInfoNvmeInterfaceGuid, NvmeNodeMatches, NamespaceId, 0});
}

/** @file
  Building the legacy boot option of a BBS table entry.
**/
#include "legacy/BbsBootOption.h"

#include "legacy/BbsDescription.h"
#include "legacy/BbsDevicePaths.h"
#include "legacy/LegacyOption.h"

namespace {

constexpr UINT8 NVME_CLASS = 0x01;
constexpr UINT8 NVME_SUBCLASS = 0x08;
// USB(0xFF,0xFF): the parent port and the interface both 0xFF.
constexpr UINT8 USB_TAIL_FIELDS = 0xFF;
constexpr UINT16 USB_NODE_LENGTH = 6;
constexpr UINT16 IPV4_NODE_LENGTH = 27;

}  // namespace

// BBS node (device type, status flag, the description's low bytes and a
// 0) followed by an end node.
static EFI_DEVICE_PATH_PROTOCOL *BuildBbsNode(const BBS_TABLE *Entry, const CHAR16 *Description) {
  UINTN Characters = StrLen(Description);
  auto Length = static_cast<UINT16>(BBS_NODE_STRING_OFFSET + Characters + 1);
  auto *Path = static_cast<UINT8 *>(AllocateZeroPool(Length + sizeof(EFI_DEVICE_PATH_PROTOCOL)));
  if (Path == nullptr) {
    return nullptr;
  }
  auto *Node = reinterpret_cast<BBS_BBS_DEVICE_PATH *>(Path);
  Node->Header.Type = BBS_DEVICE_PATH;
  Node->Header.SubType = BBS_BBS_DP;
  SetDevicePathNodeLength(&Node->Header, Length);
  Node->DeviceType = Entry->DeviceType;
  Node->StatusFlag = Entry->StatusFlags;
  for (UINTN Index = 0; Index < Characters; Index++) {
    Path[BBS_NODE_STRING_OFFSET + Index] = static_cast<UINT8>(Description[Index]);
  }
  SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path + Length));
  return &Node->Header;
}

// Path with one node of the given kind after it, every byte of its fields
// set to Fill.
static EFI_DEVICE_PATH_PROTOCOL *AppendTailNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 SubType, UINT16 Length,
                                                UINT8 Fill) {
  DevicePathPtr Node(CreateDeviceNode(MESSAGING_DEVICE_PATH, SubType, Length));
  if (!Node) {
    return nullptr;
  }
  SetMem(reinterpret_cast<UINT8 *>(Node.Get()) + sizeof(EFI_DEVICE_PATH_PROTOCOL),
         Length - sizeof(EFI_DEVICE_PATH_PROTOCOL), Fill);
  return AppendDevicePathNode(Path, Node.Get());
}

// The controller's path with the tail its index asks for; a pool copy.
static EFI_DEVICE_PATH_PROTOCOL *ControllerPath(const BBS_TABLE *Entry, UINT16 Index) {
  EFI_DEVICE_PATH_PROTOCOL *Controller = FindPciDevicePath(Entry->Bus, Entry->Device, Entry->Function);
  if (Controller == nullptr) {
    return nullptr;
  }
  if (Index >= FIRST_USB_TAIL_BBS_INDEX && Index <= LAST_USB_TAIL_BBS_INDEX) {
    return AppendTailNode(Controller, MSG_USB_DP, USB_NODE_LENGTH, USB_TAIL_FIELDS);
  }
  if (Index >= FIRST_NETWORK_BBS_INDEX && Index <= LAST_NETWORK_BBS_INDEX && Entry->DeviceType == BBS_EMBED_NETWORK) {
    return AppendTailNode(Controller, MSG_IPv4_DP, IPV4_NODE_LENGTH, 0);
  }
  return DuplicateDevicePath(Controller);
}

// The UEFI path of the entry's device, a pool copy; null when not found.
static EFI_DEVICE_PATH_PROTOCOL *DevicePathOfEntry(const BBS_TABLE *Entry, UINT16 Index) {
  if (Index <= LAST_DISK_BBS_INDEX && (Entry->IBV1 & BBS_IBV1_SATA) != 0) {
    return DuplicateDevicePath(FindSataDiskPath(Entry->Bus, Entry->Device, Entry->Function,
                                                Entry->IBV1 & ~BBS_IBV1_SATA, Entry->IBV2));
  }
  if (Index <= LAST_DISK_BBS_INDEX && Entry->Class == NVME_CLASS && Entry->SubClass == NVME_SUBCLASS) {
    return DuplicateDevicePath(FindNvmeDiskPath(Entry->Bus, Entry->Device, Entry->Function, Entry->IBV2));
  }
  return ControllerPath(Entry, Index);
}

EFI_STATUS BuildBbsBootOption(BOOT_ENTRY *Record, const BBS_TABLE *Entry, UINT16 Index) {
  if (Record == nullptr || Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 Description[BBS_DESCRIPTION_BUFFER_SIZE / sizeof(CHAR16)];
  BuildBbsDescription(Entry, sizeof(Description), Description);
  DevicePathPtr BbsNode(BuildBbsNode(Entry, Description));
  DevicePathPtr Device(DevicePathOfEntry(Entry, Index));
  if (!BbsNode || !Device) {
    return EFI_INVALID_PARAMETER;
  }
  DevicePathPtr Path(AppendDevicePath(BbsNode.Get(), Device.Get()));
  if (!Path) {
    return EFI_OUT_OF_RESOURCES;
  }
  const LEGACY_OPTION_DATA OptionalData = {Index};
  BOOT_ENTRY_TRAILER Trailer = {Entry->DeviceType == BBS_CDROM ? BOOT_DEVICE_CLASS_REMOVABLE : BOOT_DEVICE_CLASS_FIXED,
                                BOOT_ENTRY_SIGNATURE};
  return InitializeBootEntry(Record, BOOT_ENTRY_NUMBER_NONE, BOOT_ENTRY_KIND_BOOT, LOAD_OPTION_ACTIVE, Description,
                             Path.Get(), reinterpret_cast<const UINT8 *>(&OptionalData), sizeof(OptionalData),
                             &Trailer);
}

/** @file
  The generic descriptions: a device's own description from another
  driver's device description protocol, and, for every device, a name from
  the kind of its device path.
**/
#include "discovery/BootDescription.h"
#include "discovery/DescriptionText.h"
#include "discovery/PlatformDeviceProtocols.h"
#include "platform/protocols/BlockIo.h"

static constexpr UINT8 MSG_VLAN_DP = 0x14;
// EISA IDs PNP0604 and its relatives: floppy disk controllers.
static constexpr UINT32 FLOPPY_HID = 0x06040000;
static constexpr UINT32 EISA_PRODUCT_MASK = 0xFFFF0000;

static const CHAR16 kMiscDevice[] = u"Misc Device";

CHAR16 *DescribeByDescriptionProtocol(EFI_HANDLE Handle) {
  VOID *Description = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gDeviceDescriptionProtocolGuid, &Description)) ||
      Description == nullptr) {
    return nullptr;
  }
  return CopyText(static_cast<const CHAR16 *>(Description));
}

// Removable media gives RemovableText, fixed media FixedText; a device
// without Block I/O is a "Misc Device".
static const CHAR16 *ByMedia(EFI_HANDLE Handle, const CHAR16 *RemovableText, const CHAR16 *FixedText) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (EFI_ERROR(HandleProtocol(Handle, &BlockIo))) {
    return kMiscDevice;
  }
  return BlockIo->Media->RemovableMedia ? RemovableText : FixedText;
}

// Whether Node is the last node of its path but for logical unit nodes.
static BOOLEAN IsLastButLogicalUnits(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  const EFI_DEVICE_PATH_PROTOCOL *Next = NextDevicePathNode(Node);
  while (DevicePathType(Next) == MESSAGING_DEVICE_PATH && DevicePathSubType(Next) == MSG_DEVICE_LOGICAL_UNIT_DP) {
    Next = NextDevicePathNode(Next);
  }
  return DevicePathType(Next) == END_DEVICE_PATH_TYPE;
}

// The name of a device whose path ends with this messaging node, or null to
// go on with the next node.
static const CHAR16 *ByLastMessagingNode(EFI_HANDLE Handle, UINT8 SubType) {
  switch (SubType) {
    case MSG_ATAPI_DP:
    case MSG_SATA_DP:
      return ByMedia(Handle, u"DVD/CDROM", u"Hard Drive");
    case MSG_SCSI_DP:
      return u"SCSI Device";
    case MSG_USB_DP:
      return u"USB Device";
    case MSG_MAC_ADDR_DP:
    case MSG_VLAN_DP:
    case MSG_NVME_NAMESPACE_DP:
      return kMiscDevice;
    case MSG_IPv4_DP:
      return u"IPV4 Network";
    case MSG_IPv6_DP:
      return u"IPV6 Network";
    case MSG_URI_DP:
      return u"Http";
    default:
      return nullptr;
  }
}

static BOOLEAN IsFloppyNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return DevicePathType(Node) == ACPI_DEVICE_PATH && DevicePathNodeLength(Node) >= 8 &&
         (ReadUnaligned32(reinterpret_cast<const UINT8 *>(Node) + 4) & EISA_PRODUCT_MASK) == FLOPPY_HID;
}

static const CHAR16 *DevicePathTypeName(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
  if (GetDevicePathSize(Path) == 0) {
    return kMiscDevice;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; DevicePathType(Node) != END_DEVICE_PATH_TYPE;
       Node = NextDevicePathNode(Node)) {
    UINT8 Type = DevicePathType(Node);
    UINT8 SubType = DevicePathSubType(Node);
    if (Type == HARDWARE_DEVICE_PATH && SubType == HW_CONTROLLER_DP) {
      return ByMedia(Handle, u"Removable Disk", u"Hard Drive");
    }
    if (IsFloppyNode(Node)) {
      return u"Floppy";
    }
    if (Type == MESSAGING_DEVICE_PATH && IsLastButLogicalUnits(Node)) {
      if (const CHAR16 *Name = ByLastMessagingNode(Handle, SubType)) {
        return Name;
      }
    }
  }
  return kMiscDevice;
}

CHAR16 *DescribeByDevicePathType(EFI_HANDLE Handle) { return CopyText(DevicePathTypeName(Handle)); }

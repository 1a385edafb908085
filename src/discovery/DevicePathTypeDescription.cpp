/** @file
  The generic descriptions: a device's own description from another
  driver's device description protocol, and, for every device, a name from
  the kind of its device path.
**/
#include "discovery/BootDescription.h"
#include "discovery/DescriptionText.h"
#include "discovery/PlatformDeviceProtocols.h"
#include "platform/protocols/BlockIo.h"

// EISA IDs PNP0604 and its relatives: floppy disk controllers.
static constexpr UINT32 FLOPPY_HID = 0x06040000;
static constexpr UINT32 EISA_PRODUCT_MASK = 0xFFFF0000;

static const CHAR16 kMiscDevice[] = u"Misc Device";

CHAR16 *DescribeByDescriptionProtocol(EFI_HANDLE Handle) {
  // Null unless the handle carries a description.
  VOID *Description = nullptr;
  HandleProtocolByGuid(Handle, gDeviceDescriptionProtocolGuid, &Description);
  if (Description == nullptr) {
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

// The names of devices whose paths end (but for logical units) with a
// messaging node of these subtypes. An ATAPI or SATA device is named by its
// media; any other last node (a MAC address, a VLAN, an NVMe namespace...)
// leaves the device a "Misc Device".
struct MESSAGING_NAME {
  UINT8 SubType;
  const CHAR16 *Name;
};

static constexpr MESSAGING_NAME kMessagingNames[] = {
    {MSG_SCSI_DP, u"SCSI Device"},  {MSG_USB_DP, u"USB Device"}, {MSG_IPv4_DP, u"IPV4 Network"},
    {MSG_IPv6_DP, u"IPV6 Network"}, {MSG_URI_DP, u"Http"},
};

// The name of a device whose path ends with a messaging node of this
// subtype, other than ATAPI or SATA, or null to go on with the next node.
static const CHAR16 *MessagingName(UINT8 SubType) {
  for (const MESSAGING_NAME &Entry : kMessagingNames) {
    if (Entry.SubType == SubType) {
      return Entry.Name;
    }
  }
  return nullptr;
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
      if (SubType == MSG_ATAPI_DP || SubType == MSG_SATA_DP) {
        return ByMedia(Handle, u"DVD/CDROM", u"Hard Drive");
      }
      if (const CHAR16 *Name = MessagingName(SubType)) {
        return Name;
      }
    }
  }
  return kMiscDevice;
}

CHAR16 *DescribeByDevicePathType(EFI_HANDLE Handle) { return CopyText(DevicePathTypeName(Handle)); }

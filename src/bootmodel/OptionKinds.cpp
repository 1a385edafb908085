/** @file
  The device-kind tests of a boot option: network, USB, removable media,
  legacy.
**/
#include "bootmodel/OptionKinds.h"

#include "platform/PathNodes.h"

// BBS table indices of the legacy BIOS's USB devices.
constexpr UINT16 FIRST_USB_BBS_INDEX = 18;
constexpr UINT16 LAST_USB_BBS_INDEX = 20;

// Offset of the BBS device type in a BBS node.
constexpr UINTN BBS_DEVICE_TYPE_OFFSET = 4;

static BOOLEAN IsNodeOf(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 Type, UINT8 SubType) {
  return DevicePathType(Node) == Type && DevicePathSubType(Node) == SubType;
}

// TRUE when a node of Type with either sub-type occurs before the end of
// the path (one walk for the two kinds of USB node; a single kind is given
// twice).
static BOOLEAN PathHasNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType, UINT8 OtherSubType) {
  if (GetDevicePathSize(Path) == 0) {
    return FALSE;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (IsNodeOf(Node, Type, SubType) || IsNodeOf(Node, Type, OtherSubType)) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN IsNetworkOption(const BOOT_ENTRY *Entry) {
  if (Entry == nullptr || GetDevicePathSize(Entry->DevicePath) == 0) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Last = nullptr;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Entry->DevicePath; !IsDevicePathEnd(Node);
       Node = NextDevicePathNode(Node)) {
    Last = Node;
  }
  return Last != nullptr && (IsNodeOf(Last, MESSAGING_DEVICE_PATH, MSG_IPv4_DP) ||
                             IsNodeOf(Last, MESSAGING_DEVICE_PATH, MSG_IPv6_DP));
}

BOOLEAN PathHasUsbNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return PathHasNode(Path, MESSAGING_DEVICE_PATH, MSG_USB_DP, MSG_USB_DP);
}

BOOLEAN IsLegacyOption(const BOOT_ENTRY *Entry) {
  return Entry != nullptr && PathStartsWith(Entry->DevicePath, BBS_DEVICE_PATH, BBS_BBS_DP);
}

// A legacy option without its BBS index in the optional data is taken as
// not USB.
static BOOLEAN IsUsbBbsIndex(const BOOT_ENTRY *Entry) {
  if (Entry->OptionalData == nullptr || Entry->OptionalDataLength < sizeof(UINT16)) {
    return FALSE;
  }
  UINT16 Index = ReadUnaligned16(Entry->OptionalData);
  return Index >= FIRST_USB_BBS_INDEX && Index <= LAST_USB_BBS_INDEX;
}

BOOLEAN IsUsbOption(const BOOT_ENTRY *Entry) {
  if (Entry == nullptr) {
    return FALSE;
  }
  if (IsLegacyOption(Entry)) {
    return IsUsbBbsIndex(Entry);
  }
  return PathHasNode(Entry->DevicePath, MESSAGING_DEVICE_PATH, MSG_USB_DP, MSG_USB_CLASS_DP);
}

static BOOLEAN IsLegacyNetworkDevice(const BOOT_ENTRY *Entry) {
  if (!IsLegacyOption(Entry) || DevicePathNodeLength(Entry->DevicePath) < BBS_DEVICE_TYPE_OFFSET + sizeof(UINT16)) {
    return FALSE;
  }
  return ReadUnaligned16(reinterpret_cast<const UINT8 *>(Entry->DevicePath) + BBS_DEVICE_TYPE_OFFSET) ==
         BBS_TYPE_EMBEDDED_NETWORK;
}

BOOLEAN IsRemovableMediaOption(const BOOT_ENTRY *Entry) {
  if (Entry == nullptr || (Entry->PlatformFlags & BOOT_FLAG_DEVICE_CLASS_MASK) != BOOT_DEVICE_CLASS_REMOVABLE) {
    return FALSE;
  }
  return !IsUsbOption(Entry) && !IsLegacyNetworkDevice(Entry) && !IsNetworkOption(Entry);
}

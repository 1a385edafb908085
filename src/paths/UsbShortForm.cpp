/** @file
  Matching and connecting short-form USB paths.
**/
#include "paths/UsbShortForm.h"

#include "paths/UsbHostControllers.h"
#include "platform/PathComparison.h"
#include "platform/PathNodes.h"

// The node value that matches any device.
constexpr UINT16 USB_ANY_ID = 0xFFFF;
constexpr UINT8 USB_ANY_CLASS = 0xFF;

// The smallest node of a short-form subtype; 0 for any other subtype.
static UINTN ShortFormNodeSize(UINT8 SubType) {
  switch (SubType) {
    case MSG_USB_CLASS_DP:
      return sizeof(USB_CLASS_DEVICE_PATH);
    case MSG_USB_WWID_DP:
      return sizeof(USB_WWID_DEVICE_PATH);
    default:
      return 0;
  }
}

BOOLEAN IsUsbShortFormNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == nullptr || DevicePathType(Node) != MESSAGING_DEVICE_PATH) {
    return FALSE;
  }
  UINTN Size = ShortFormNodeSize(DevicePathSubType(Node));
  return Size != 0 && DevicePathNodeLength(Node) >= Size;
}

static BOOLEAN IsNode(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 SubType) {
  return IsUsbShortFormNode(Node) && DevicePathSubType(Node) == SubType;
}

static BOOLEAN MatchesId(UINT16 NodeId, UINT16 DeviceId) { return NodeId == USB_ANY_ID || NodeId == DeviceId; }
static BOOLEAN MatchesClass(UINT8 NodeValue, UINT8 DeviceValue) {
  return NodeValue == USB_ANY_CLASS || NodeValue == DeviceValue;
}

// The class node against the device: its IDs, then the class triple of the
// device, or of its interface when the device leaves it to each interface.
static BOOLEAN ClassNodeMatches(EFI_USB_IO_PROTOCOL *UsbIo, const USB_CLASS_DEVICE_PATH *ClassNode,
                                const EFI_USB_DEVICE_DESCRIPTOR &Device) {
  if (!MatchesId(ClassNode->VendorId, Device.IdVendor) || !MatchesId(ClassNode->ProductId, Device.IdProduct)) {
    return FALSE;
  }
  UINT8 Class = Device.DeviceClass;
  UINT8 SubClass = Device.DeviceSubClass;
  UINT8 Protocol = Device.DeviceProtocol;
  // Class 0 in the device descriptor: each interface tells its own class.
  if (Class == 0) {
    EFI_USB_INTERFACE_DESCRIPTOR Interface = {};
    if (EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface))) {
      return FALSE;
    }
    Class = Interface.InterfaceClass;
    SubClass = Interface.InterfaceSubClass;
    Protocol = Interface.InterfaceProtocol;
  }
  return MatchesClass(ClassNode->DeviceClass, Class) && MatchesClass(ClassNode->DeviceSubClass, SubClass) &&
         MatchesClass(ClassNode->DeviceProtocol, Protocol);
}

// TRUE when String ends with the Length characters at Serial (unaligned,
// inside a device path node).
static BOOLEAN EndsWithSerial(const CHAR16 *String, const UINT8 *Serial, UINTN Length) {
  UINTN StringLength = StrLen(String);
  if (StringLength < Length) {
    return FALSE;
  }
  return CompareMem(String + (StringLength - Length), Serial, Length * sizeof(CHAR16)) == 0;
}

static BOOLEAN DeviceSerialEndsWith(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 StringIndex, const UINT8 *Serial,
                                    UINTN Length) {
  UINT16 *Languages = nullptr;
  UINT16 TableSize = 0;
  if (EFI_ERROR(UsbIo->UsbGetSupportedLanguages(UsbIo, &Languages, &TableSize)) || Languages == nullptr) {
    return FALSE;
  }
  UINTN LanguageCount = TableSize / sizeof(UINT16);
  for (UINTN Index = 0; Index < LanguageCount; Index++) {
    CHAR16 *Raw = nullptr;
    if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, Languages[Index], StringIndex, &Raw))) {
      continue;
    }
    PoolPtr<CHAR16> String(Raw);
    if (String && EndsWithSerial(String.Get(), Serial, Length)) {
      return TRUE;
    }
  }
  return FALSE;
}

// The WWID node against the device: its IDs, its interface number and the
// end of its serial number.
static BOOLEAN WwidNodeMatches(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_DEVICE_PATH_PROTOCOL *Node,
                               const EFI_USB_DEVICE_DESCRIPTOR &Device) {
  auto *WwidNode = reinterpret_cast<const USB_WWID_DEVICE_PATH *>(Node);
  EFI_USB_INTERFACE_DESCRIPTOR Interface = {};
  if (EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface))) {
    return FALSE;
  }
  if (Device.IdVendor != WwidNode->VendorId || Device.IdProduct != WwidNode->ProductId ||
      Interface.InterfaceNumber != WwidNode->InterfaceNumber || Device.StrSerialNumber == 0) {
    return FALSE;
  }
  // The serial number fills the node after its fixed part; a trailing null,
  // when the writer put one there, is not part of it.
  const UINT8 *Serial = reinterpret_cast<const UINT8 *>(Node) + sizeof(USB_WWID_DEVICE_PATH);
  UINTN Length = (DevicePathNodeLength(Node) - sizeof(USB_WWID_DEVICE_PATH)) / sizeof(CHAR16);
  if (Length > 0 && ReadUnaligned16(Serial + (Length - 1) * sizeof(CHAR16)) == 0) {
    Length--;
  }
  return DeviceSerialEndsWith(UsbIo, Device.StrSerialNumber, Serial, Length);
}

// Node, a USB class or WWID node, against the device behind UsbIo: its
// device descriptor is read once for either kind.
static BOOLEAN ShortFormNodeMatches(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  EFI_USB_DEVICE_DESCRIPTOR Device = {};
  if (UsbIo == nullptr || EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return FALSE;
  }
  if (DevicePathSubType(Node) == MSG_USB_CLASS_DP) {
    return ClassNodeMatches(UsbIo, reinterpret_cast<const USB_CLASS_DEVICE_PATH *>(Node), Device);
  }
  return WwidNodeMatches(UsbIo, Node, Device);
}

BOOLEAN MatchUsbClassNode(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsNode(Node, MSG_USB_CLASS_DP) && ShortFormNodeMatches(UsbIo, Node);
}

BOOLEAN MatchUsbWwidNode(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsNode(Node, MSG_USB_WWID_DP) && ShortFormNodeMatches(UsbIo, Node);
}

// The USB I/O handle qualifies for the short form at Path + PrefixLength.
static BOOLEAN HandleMatchesShortForm(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PrefixLength) {
  EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *HandlePath = DevicePathFromHandle(Handle);
  // Without its USB I/O (left null) the device matches no node.
  HandleProtocol(Handle, &UsbIo);
  // The comparison stays inside the handle's path, however short it is; a
  // handle without a path matches nothing.
  if (!PathHasPrefix(HandlePath, Path, PrefixLength)) {
    return FALSE;
  }
  auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Path) + PrefixLength);
  return IsUsbShortFormNode(Node) && ShortFormNodeMatches(UsbIo, Node);
}

EFI_HANDLE *FindUsbShortFormHandles(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PrefixLength, UINTN *Count) {
  *Count = 0;
  if (PrefixLength >= PathLengthWithoutEnd(Path)) {
    return nullptr;
  }
  UINTN HandleCount = 0;
  PoolPtr<EFI_HANDLE> Handles;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiUsbIoProtocolGuid, nullptr, &HandleCount, Handles.Out()))) {
    return nullptr;
  }
  UINTN Kept = 0;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    if (HandleMatchesShortForm(Handles[Index], Path, PrefixLength)) {
      Handles[Kept++] = Handles[Index];
    }
  }
  if (Kept == 0) {
    return nullptr;
  }
  *Count = Kept;
  return Handles.Release();
}

EFI_STATUS ConnectUsbShortForm(EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (GetDevicePathSize(Path) == 0 || !IsUsbShortFormNode(Path)) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Connected = FALSE;
  ConnectUsbHostControllersWith(Path, FALSE, &Connected);
  return Connected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

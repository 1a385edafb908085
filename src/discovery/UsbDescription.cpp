/** @file
  Description of a device below a USB device: the device's manufacturer,
  product and serial number strings.
**/
#include "discovery/BootDescription.h"
#include "discovery/DescriptionText.h"
#include "platform/protocols/UsbIo.h"

static constexpr UINT16 USB_LANGUAGE_ENGLISH_US = 0x0409;
// A string descriptor is at most 255 bytes: a 2-byte header and 126
// characters. A string of more is not trusted beyond that.
static constexpr UINTN USB_STRING_MAX_LENGTH = 126;

// The USB I/O of the USB device at or above Handle.
static EFI_USB_IO_PROTOCOL *UsbIoAbove(EFI_HANDLE Handle) {
  EFI_HANDLE UsbHandle = LocateHandleOnPath(gEfiUsbIoProtocolGuid, DevicePathFromHandle(Handle));
  if (UsbHandle == nullptr) {
    return nullptr;
  }
  EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
  HandleProtocol(UsbHandle, &UsbIo);
  return UsbIo;
}

struct USB_TEXT_PART {
  PoolPtr<CHAR16> String;  // null when the device gave none
  UINTN Length = 0;
};

static VOID ReadUsbString(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Index, USB_TEXT_PART &Part) {
  CHAR16 *String = nullptr;
  // Index 0 is asked for too: a device answers it with an error or text.
  if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, USB_LANGUAGE_ENGLISH_US, Index, &String))) {
    return;
  }
  Part.String.Reset(String);
  Part.Length = String == nullptr ? 0 : StrnLenS(String, USB_STRING_MAX_LENGTH);
}

static CHAR16 *AppendPart(CHAR16 *Cursor, const USB_TEXT_PART &Part) {
  if (Part.Length > 0) {
    CopyMem(Cursor, Part.String.Get(), Part.Length * sizeof(CHAR16));
  }
  return Cursor + Part.Length;
}

CHAR16 *DescribeUsbDevice(EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    return nullptr;
  }
  EFI_USB_IO_PROTOCOL *UsbIo = UsbIoAbove(Handle);
  EFI_USB_DEVICE_DESCRIPTOR Device = {};
  if (UsbIo == nullptr || EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return nullptr;
  }
  // "<manufacturer> <product> <serial>" and the null.
  const UINT8 StringIndexes[] = {Device.StrManufacturer, Device.StrProduct, Device.StrSerialNumber};
  USB_TEXT_PART Parts[3];
  BOOLEAN AnyString = FALSE;
  UINTN Size = 6;
  for (UINTN Part = 0; Part < 3; Part++) {
    ReadUsbString(UsbIo, StringIndexes[Part], Parts[Part]);
    AnyString = AnyString || Parts[Part].String;
    Size += Parts[Part].Length * sizeof(CHAR16);
  }
  if (!AnyString) {
    return nullptr;
  }
  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Text == nullptr) {
    return nullptr;
  }
  CHAR16 *Cursor = Text;
  for (UINTN Part = 0; Part < 3; Part++) {
    if (Part > 0) {
      *Cursor++ = u' ';
    }
    Cursor = AppendPart(Cursor, Parts[Part]);
  }
  return CompactedOrNull(Text);
}

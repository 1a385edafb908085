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

// The string at Index, or null when the device gives none.
static CHAR16 *ReadUsbString(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Index) {
  CHAR16 *String = nullptr;
  // Index 0 is asked for too: a device answers it with an error or text.
  if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, USB_LANGUAGE_ENGLISH_US, Index, &String))) {
    return nullptr;
  }
  return String;
}

CHAR16 *DescribeUsbDevice(EFI_HANDLE Handle) {
  // A null handle has no device path, and so no USB device above it.
  EFI_USB_IO_PROTOCOL *UsbIo = UsbIoAbove(Handle);
  EFI_USB_DEVICE_DESCRIPTOR Device = {};
  if (UsbIo == nullptr || EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return nullptr;
  }
  // "<manufacturer> <product> <serial>" and the null.
  const UINT8 StringIndexes[] = {Device.StrManufacturer, Device.StrProduct, Device.StrSerialNumber};
  CHAR16 Text[3 * (USB_STRING_MAX_LENGTH + 1)];
  TEXT_BUFFER Out = StartText(Text, sizeof(Text));
  BOOLEAN AnyString = FALSE;
  for (UINTN Part = 0; Part < 3; Part++) {
    if (Part > 0) {
      AppendText(Out, u" ");
    }
    PoolPtr<CHAR16> String(ReadUsbString(UsbIo, StringIndexes[Part]));
    if (String) {
      AnyString = TRUE;
      AppendText(Out, String.Get(), USB_STRING_MAX_LENGTH);
    }
  }
  return AnyString ? CompactedOrNull(CopyText(Text)) : nullptr;
}

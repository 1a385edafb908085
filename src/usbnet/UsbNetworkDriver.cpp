/** @file
  Finding a known USB network adapter and starting its driver from the
  firmware volumes.
**/
#include "usbnet/UsbNetworkDriver.h"

#include "bootmodel/PlatformBootLists.h"
#include "core/DriverGuids.h"
#include "images/FirmwareImage.h"
#include "me/MeStatus.h"
#include "platform/protocols/NetworkInterfaceIdentifier.h"
#include "platform/protocols/UsbIo.h"

// A17522AF-9E76-4F11-44B9-0C6B97B8F095: the Realtek RTL8153 driver.
static constexpr EFI_GUID REALTEK_USB_NIC_DRIVER_FILE = {
    0xA17522AF, 0x9E76, 0x4F11, {0x44, 0xB9, 0x0C, 0x6B, 0x97, 0xB8, 0xF0, 0x95}};
// 4EF6D074-CF71-4C60-801D-21E96617BBF4: the driver of the docks' adapters.
static constexpr EFI_GUID DOCK_USB_NIC_DRIVER_FILE = {
    0x4EF6D074, 0xCF71, 0x4C60, {0x80, 0x1D, 0x21, 0xE9, 0x66, 0x17, 0xBB, 0xF4}};

static constexpr USB_NIC_ENTRY USB_NIC_ENTRIES[] = {
    {0x0BDA, 0x8153, 0, &REALTEK_USB_NIC_DRIVER_FILE},
    {0x17E9, 0x4352, 0, &DOCK_USB_NIC_DRIVER_FILE},
    {0x17E9, 0x4351, 0, &DOCK_USB_NIC_DRIVER_FILE},
    {0x17E9, 0x430A, 0, &DOCK_USB_NIC_DRIVER_FILE},
    {0x17E9, 0x4327, 0, &DOCK_USB_NIC_DRIVER_FILE},
    {0xFFFF, 0xFFFF, 0, nullptr},
};

struct USB_NIC_TABLE {
  UINT32 PlatformId;
  const USB_NIC_ENTRY *Entries;
  UINT8 Count;
};

static constexpr USB_NIC_TABLE USB_NIC_TABLE_OF_BOARD = {
    USB_NIC_TABLE_PLATFORM_ID, USB_NIC_ENTRIES, static_cast<UINT8>(sizeof(USB_NIC_ENTRIES) / sizeof(USB_NIC_ENTRIES[0]))};

EFI_STATUS GetUsbNicTable(const USB_NIC_ENTRY **Entries, UINT32 *Count) {
  PLATFORM_ID_PROTOCOL *PlatformId = nullptr;
  if (EFI_ERROR(LocateProtocol(&PlatformId)) || PlatformId == nullptr ||
      PlatformId->PlatformId != USB_NIC_TABLE_OF_BOARD.PlatformId) {
    return EFI_NOT_FOUND;
  }
  *Entries = USB_NIC_TABLE_OF_BOARD.Entries;
  *Count = USB_NIC_TABLE_OF_BOARD.Count;
  return EFI_SUCCESS;
}

BOOLEAN UsbNicsEnabledInSetup() {
  return ReadPlatformSettingsByte(DEVICE_OPTIONS_NAME, DEVICE_OPTIONS_USB_NIC_OFFSET) != 0;
}

// The adapters are started when setup enables them, or when network boot
// is not locked.
static BOOLEAN SettingsAllowUsbNic() {
  return UsbNicsEnabledInSetup() ||
         ReadPlatformSettingsByte(SECURITY_OPTIONS_NAME, SECURITY_OPTIONS_NETWORK_LOCK_OFFSET) == 0;
}

// A running network driver installs the network interface identifier;
// only its presence is asked.
static BOOLEAN NetworkInterfaceAbsent() {
  EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL *Interface = nullptr;
  return LocateProtocol(&Interface) == EFI_NOT_FOUND;
}

// The known adapter that the USB device at Handle is, or null.
static const USB_NIC_ENTRY *KnownAdapterOf(EFI_HANDLE Handle) {
  EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
  EFI_USB_DEVICE_DESCRIPTOR Descriptor = {};
  if (EFI_ERROR(HandleProtocol(Handle, &UsbIo)) || EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Descriptor))) {
    return nullptr;
  }
  const USB_NIC_ENTRY *Entries = nullptr;
  UINT32 Count = 0;
  if (EFI_ERROR(GetUsbNicTable(&Entries, &Count))) {
    return nullptr;
  }
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (Entries[Index].VendorId == Descriptor.IdVendor && Entries[Index].ProductId == Descriptor.IdProduct) {
      return &Entries[Index];
    }
  }
  return nullptr;
}

// The USB handle search's context: where the known adapter found is kept.
struct ADAPTER_SEARCH {
  const USB_NIC_ENTRY **Found;
};

static BOOLEAN IsKnownAdapter(EFI_HANDLE Handle, const VOID *Context) {
  const USB_NIC_ENTRY **Found = static_cast<const ADAPTER_SEARCH *>(Context)->Found;
  *Found = KnownAdapterOf(Handle);
  return *Found != nullptr;
}

EFI_STATUS LoadUsbNetworkDriver() {
  if (IsQuickBootPath() || !SettingsAllowUsbNic() || !NetworkInterfaceAbsent()) {
    return EFI_UNSUPPORTED;
  }
  const USB_NIC_ENTRY *Adapter = nullptr;
  const ADAPTER_SEARCH Search = {&Adapter};
  if (FindFirstHandle(gEfiUsbIoProtocolGuid, IsKnownAdapter, &Search) == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return StartFirmwareImage(Adapter->DriverFile);
}

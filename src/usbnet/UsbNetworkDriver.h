/** @file
  Drivers of USB network adapters that the firmware image carries but does
  not dispatch: on a machine whose only network port is a USB adapter or a
  dock, the adapter's driver is found among the firmware-volume files by
  the adapter's USB IDs and started, so that network boot has an interface.
**/
#pragma once

#include "platform/Uefi.h"

// 544FA3A0-47E0-48F9-8B70-CC527388DC17: published by the platform's board
// driver; the interface points at the board's 32-bit platform identifier.
inline constexpr EFI_GUID gPlatformIdProtocolGuid = {
    0x544FA3A0, 0x47E0, 0x48F9, {0x8B, 0x70, 0xCC, 0x52, 0x73, 0x88, 0xDC, 0x17}};

struct PLATFORM_ID_PROTOCOL {
  UINT32 PlatformId;
};
BIND_PROTOCOL_GUID(PLATFORM_ID_PROTOCOL, gPlatformIdProtocolGuid);

// The adapter list is built for one board only: the identifier its platform
// identifier driver publishes. On any other board the list does not apply
// and no adapter driver is started.
constexpr UINT32 USB_NIC_TABLE_PLATFORM_ID = 0x0000024A;

// One known adapter: its USB IDs and the firmware-volume file of its driver
// (null for the table's closing row).
struct USB_NIC_ENTRY {
  UINT16 VendorId;
  UINT16 ProductId;
  UINT64 Reserved;  // 0 in every row; nothing depends on it
  const EFI_GUID *DriverFile;
};

// QV_DeviceOptions byte 3 (non-zero: the USB network adapters are enabled)
// and QV_SecurityOptions byte 7 (non-zero: network boot is locked), both
// under the platform vendor GUID.
inline constexpr const CHAR16 *DEVICE_OPTIONS_NAME = u"QV_DeviceOptions";
inline constexpr const CHAR16 *SECURITY_OPTIONS_NAME = u"QV_SecurityOptions";
constexpr UINTN DEVICE_OPTIONS_USB_NIC_OFFSET = 3;
constexpr UINTN SECURITY_OPTIONS_NETWORK_LOCK_OFFSET = 7;

// TRUE when setup enables the USB network adapters (QV_DeviceOptions byte
// 3 non-zero); a variable that cannot be read, or is too short, says no.
BOOLEAN UsbNicsEnabledInSetup();

// Starts the driver of the first known USB network adapter present, when
// no network interface exists yet and the settings allow it. Returns
// StartFirmwareImage's status for that adapter; EFI_UNSUPPORTED when the
// platform is on its quick boot path, the settings forbid it, a network
// interface is already there, or no known adapter is attached.
EFI_STATUS LoadUsbNetworkDriver();

// The known adapters of this board. EFI_SUCCESS with the list and its
// count when the platform identifier is the table's; EFI_NOT_FOUND when it
// differs or cannot be read (both outputs untouched).
EFI_STATUS GetUsbNicTable(const USB_NIC_ENTRY **Entries, UINT32 *Count);

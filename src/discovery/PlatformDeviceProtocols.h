/** @file
  Protocols of the platform's other drivers that boot device discovery
  consults: the device description that a driver may put on a device
  handle, and the boot device filter that may keep a device out of the
  boot options.
**/
#pragma once

#include "platform/Uefi.h"

// D5937F45-40A6-4A0E-88E3-F6F2432283E6: installed on a device handle; the
// interface pointer itself is the device's null-terminated CHAR16
// description.
inline constexpr EFI_GUID gDeviceDescriptionProtocolGuid = {
    0xD5937F45, 0x40A6, 0x4A0E, {0x88, 0xE3, 0xF6, 0xF2, 0x43, 0x22, 0x83, 0xE6}};

// D37AA5CA-8040-46CC-83AD-57988959CA6E
inline constexpr EFI_GUID gBootDeviceFilterProtocolGuid = {
    0xD37AA5CA, 0x8040, 0x46CC, {0x83, 0xAD, 0x57, 0x98, 0x89, 0x59, 0xCA, 0x6E}};

// SUCCESS: *Include holds the decision for the device at DevicePath; any
// other status: no decision. No interface pointer is passed.
typedef EFI_STATUS(EFIAPI *BOOT_DEVICE_FILTER_CHECK)(EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN *Include);

struct BOOT_DEVICE_FILTER_PROTOCOL {
  BOOT_DEVICE_FILTER_CHECK CheckDevice;
};

BIND_PROTOCOL_GUID(BOOT_DEVICE_FILTER_PROTOCOL, gBootDeviceFilterProtocolGuid);

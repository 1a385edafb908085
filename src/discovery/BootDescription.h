/** @file
  Names of bootable devices for their boot options: five description
  handlers tried in a fixed order on a device handle, the routines that
  turn a device's own data (USB strings, ATA IDENTIFY, SCSI INQUIRY, the
  NVMe controller name) into text, and the controller name of a network
  boot device.

  Every description returned is a new pool string owned by the caller;
  controller names belong to the driver that reported them.
**/
#pragma once

#include "platform/Uefi.h"

// A new null-terminated description of the device at Handle, or null when
// the handler does not recognise the device (or runs out of memory).
typedef CHAR16 *(*BOOT_DESCRIPTION_HANDLER)(EFI_HANDLE Handle);

// 1: a device below a USB device: "<manufacturer> <product> <serial>".
CHAR16 *DescribeUsbDevice(EFI_HANDLE Handle);
// 2: an IDE, AHCI or SCSI device with Disk Info: its model, or its vendor
// and product identification.
CHAR16 *DescribeDiskInfoDevice(EFI_HANDLE Handle);
// 3: an NVMe device whose controller name holds a dash.
CHAR16 *DescribeNvmeDevice(EFI_HANDLE Handle);
// 4: a device carrying another driver's device description.
CHAR16 *DescribeByDescriptionProtocol(EFI_HANDLE Handle);
// 5: every device: a generic name from the kind of its device path.
CHAR16 *DescribeByDevicePathType(EFI_HANDLE Handle);

// The first description that the five handlers give, in their order; null
// when none does.
CHAR16 *DescribeBootDevice(EFI_HANDLE Handle);

// Drops leading spaces and turns every run of spaces into one, in place.
VOID CompactSpaces(CHAR16 *String);

// The device path of an NVMe device (not a copy).
// EFI_INVALID_PARAMETER: null Handle or DevicePath; the Disk Info lookup's
// status when the handle has none; EFI_NOT_FOUND when its interface is not
// NVMe or the handle has no device path.
EFI_STATUS GetNvmeDevicePath(EFI_HANDLE Handle, EFI_DEVICE_PATH_PROTOCOL **DevicePath);

// The NVMe driver's name for the device at Handle, or null. The name is the
// NVMe driver's: not freed.
CHAR16 *GetNvmeControllerName(EFI_HANDLE Handle);

// The network driver's name for the adapter of the load-file device at
// Handle, or null. The name is the network driver's: not freed.
CHAR16 *GetNetworkControllerName(EFI_HANDLE Handle);

// Controller names come from other drivers with no size: no more than this
// many characters of one are ever read.
constexpr UINTN CONTROLLER_NAME_MAX_LENGTH = 128;

/** @file
  The BBS node that begins the device path of a legacy option: its device
  type, read only when the node is long enough to hold it.
**/
#pragma once

#include "platform/Uefi.h"

// BBS device types.
constexpr UINT16 BBS_TYPE_HARDDRIVE = 2;
constexpr UINT16 BBS_TYPE_CDROM = 3;

// TRUE when Path begins with a BBS node (5/1) of the given device type.
BOOLEAN PathStartsWithBbsType(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT16 DeviceType);

// TRUE when Node is a BBS node (5/1) of the given device type.
BOOLEAN IsBbsNodeOfType(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT16 DeviceType);

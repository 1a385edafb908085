/** @file
  What kind of device a boot option points at (network, USB, removable
  media, legacy), read from its device path alone. Every predicate answers
  FALSE when something it needs is missing.
**/
#pragma once

#include "bootmodel/BootEntry.h"
#include "platform/Uefi.h"

// BBS device type of an embedded network device.
constexpr UINT16 BBS_TYPE_EMBEDDED_NETWORK = 6;

// TRUE when the path's last node before its end is an IPv4 or IPv6 node.
BOOLEAN IsNetworkOption(const BOOT_ENTRY *Entry);
// TRUE when a USB node (3/5) occurs in Path before its end.
BOOLEAN PathHasUsbNode(const EFI_DEVICE_PATH_PROTOCOL *Path);
// A legacy option with BBS table index 18..20, or a path with a USB or USB
// class node.
BOOLEAN IsUsbOption(const BOOT_ENTRY *Entry);
// Device class removable, and neither USB, nor a legacy network device, nor
// a network option.
BOOLEAN IsRemovableMediaOption(const BOOT_ENTRY *Entry);
// TRUE when the entry's path begins with a BBS node.
BOOLEAN IsLegacyOption(const BOOT_ENTRY *Entry);

/** @file
  Enumeration of the bootable devices present now: one boot option record
  per whole block device (removable media first, then fixed), per file
  system without a block device, and, when the platform enables network
  boot, per network (load-file) device. The records are not stored; the
  boot option refresh compares them with the stored options.
**/
#pragma once

#include "bootmodel/BootEntry.h"

// A new array of *Count records, in the order above, each with an
// unassigned number, attributes LOAD_OPTION_ACTIVE, a description, a copy
// of the device's path, no optional data and the device class in its
// platform flags. Null with *Count 0 when nothing is found; the caller frees
// it with FreeBootEntryArray. Devices that cannot be described or that the
// platform's boot device filter excludes are left out.
BOOT_ENTRY *EnumerateBootDevices(UINTN *Count);

// TRUE when byte 0 of the platform's QV_BootOptions variable is 1.
BOOLEAN IsNetworkBootEnabled();

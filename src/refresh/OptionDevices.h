/** @file
  What the refresh asks about one option: whether a device that its path
  names is present, and whether the boot manager reserves its description.
**/
#pragma once

#include "bootmodel/BootEntry.h"
#include "platform/Uefi.h"

// TRUE when a device that Path names is present: a handle whose device
// path (without its end node) begins Path and that carries Block I/O, or a
// file system without Block I/O, or a load file, looked for in that order.
// Path is well formed: the reconcile pass asks only about a path it has
// already found an enumerated device's nodes in.
BOOLEAN IsDeviceOfPathPresent(const EFI_DEVICE_PATH_PROTOCOL *Path);

// TRUE when Entry's description is one the boot manager reserves (its list
// in the platform hook record). FALSE for a null entry, a legacy option, or
// when the record or its list is missing or empty.
BOOLEAN IsReservedDescription(const BOOT_ENTRY *Entry);

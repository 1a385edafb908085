/** @file
  What the refresh asks about one option: whether a device that its path
  names is present, and whether the boot manager reserves its description.
**/
#pragma once

#include "bootmodel/BootEntry.h"
#include "platform/Uefi.h"
#include "platform/protocols/BlockIo.h"

// TRUE when a handle carrying the protocol has a device path (without its
// end node) that begins Entry's path. The block I/O variant hands out that
// handle's interface; the file system variant takes only handles without
// block I/O.
BOOLEAN FindBlockIoDeviceOfPath(const BOOT_ENTRY *Entry, EFI_BLOCK_IO_PROTOCOL **BlockIo);
BOOLEAN FindFileSystemDeviceOfPath(const BOOT_ENTRY *Entry);
BOOLEAN FindLoadFileDeviceOfPath(const BOOT_ENTRY *Entry);

// TRUE when Entry's description is one the boot manager reserves (its list
// in the platform hook record). FALSE for a null entry, a legacy option, or
// when the record or its list is missing or empty.
BOOLEAN IsReservedDescription(const BOOT_ENTRY *Entry);

/** @file
  The Block I/O handle of the device a boot option names.
**/
#pragma once

#include "bootmodel/BootEntry.h"
#include "platform/Uefi.h"

// The Block I/O handle of the entry's device (expanding a short-form
// hard-drive path when needed), or null; null for a legacy option.
EFI_HANDLE FindBlockIoHandleOfEntry(const BOOT_ENTRY *Entry);

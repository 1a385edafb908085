/** @file
  The GPT recovery target: a file-system volume on a GUID-partitioned disk
  that holds the operating system's boot manager or the platform's own
  copy of it.
**/
#pragma once

#include "platform/Uefi.h"

// Relative to a volume's root.
constexpr const CHAR16 *OS_BOOT_MANAGER_PATH = u"EFI\\Microsoft\\Boot\\bootmgfw.efi";
constexpr const CHAR16 *SYSTEM_RECOVERY_LOADER_PATH = u"EFI\\QV\\SystemRecovery\\bootmgfw.efi";

// TRUE when the first hard-drive media node of Handle's device path is a
// GUID partition table partition. FALSE for a null handle, a handle without
// a device path or a path without a hard-drive node.
BOOLEAN IsGptPartitionHandle(EFI_HANDLE Handle);

// Looks through the file-system volumes in the firmware's order for the
// first GPT partition holding either boot manager and stores its handle in
// Gpt_OS_Recovery_Handle. TRUE when the variable was written.
BOOLEAN FindGptRecoveryVolume();

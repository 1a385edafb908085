/** @file
  The console input lock: while a remote operator holds the keyboard lock,
  ConIn is emptied so that the boot manager connects no local keyboard; a
  backup of the list is kept across resets and restored once the lock is
  gone. The lock's state lives in two variables beside ConIn:
  "ConInBackup" (the list as it was, absent when it was absent) and
  "ConInModify" (one byte 1 while the lock is applied).
**/
#pragma once

#include "platform/Uefi.h"

// D9AAF1E5-CD14-4312-9CA4-85C30ADE43E8: the namespace of ConInBackup and
// ConInModify.
inline constexpr EFI_GUID gConsoleInputLockGuid = {
    0xD9AAF1E5, 0xCD14, 0x4312, {0x9C, 0xA4, 0x85, 0xC3, 0x0A, 0xDE, 0x43, 0xE8}};

// Changes a console list: *List (ConIn's bytes as stored, or null) and
// *Size. The list handed in stays its caller's; a list the function puts in
// its place becomes the caller's to free.
typedef VOID (*CONSOLE_LIST_MODIFY)(EFI_DEVICE_PATH_PROTOCOL **List, UINTN *Size);

// The lock's modification: an empty list. Sets *List to null and *Size to 0
// (the list it held stays its caller's).
VOID EmptyDevicePathList(EFI_DEVICE_PATH_PROTOCOL **List, UINTN *Size);

// With Modify, applies the lock unless it is applied already (the first
// backup is kept): backs ConIn up, marks the lock, then writes ConIn as
// Modify leaves it. Without Modify, removes an applied lock: ConIn gets the
// backup back (deleted when there is none), then the mark and the backup go.
// The writes are ordered so that a reset between any two of them never
// loses the user's ConIn, and a write that fails stops the change there
// (the next boot takes it up again). No result.
VOID UpdateConsoleInputLock(const EFI_GUID *VendorGuid, CONSOLE_LIST_MODIFY Modify);

/** @file
  The variables the refresh edits directly: an option's Boot#### under the
  EFI global variable GUID and its backup "Boot%08x" (eight digits of the
  option's number) under the platform vendor GUID.
**/
#pragma once

#include "bootmodel/BootEntry.h"

// "Boot%08x" of Number.
VOID FormatBackupName(CHAR16 (&Name)[LOAD_OPTION_NAME_LENGTH], UINTN Number);

// Reads the backup of option Number into Entry, numbered Number.
EFI_STATUS ReadOptionBackup(UINTN Number, BOOT_ENTRY *Entry);

// Writes the backup of option Number back, byte for byte, as its Boot####,
// and deletes the backup once that write succeeded. EFI_NOT_FOUND when
// there is no backup.
EFI_STATUS RestoreOptionFromBackup(UINTN Number);

// Writes the image of variable FromName as ToName (boot-variable
// attributes). The status of the read that failed, else SetVariable's.
EFI_STATUS CopyOptionImage(const CHAR16 *FromName, const EFI_GUID *FromGuid, const CHAR16 *ToName,
                           const EFI_GUID *ToGuid);

// Deletes Boot#### of Number, or its backup.
EFI_STATUS DeleteBootOption(UINTN Number);
EFI_STATUS DeleteOptionBackup(UINTN Number);

// TRUE when Boot#### of Number can be read.
BOOLEAN BootOptionExists(UINTN Number);

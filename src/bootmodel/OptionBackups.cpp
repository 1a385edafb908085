/** @file
  Reading, restoring and deleting options and their backups.
**/
#include "bootmodel/OptionBackups.h"

#include "core/DriverGuids.h"

// Moves boot option images between two sets of variables, Boot#### under the global GUID and
// backups under the platform vendor GUID. Restoring copies the raw image without parsing it, then
// drops the backup; only reading a backup decodes it into an entry. Backup names keep 32 bits of
// the number and Boot#### names 16, so the two agree only below 0x10000.
VOID FormatBackupName(CHAR16 (&Name)[LOAD_OPTION_NAME_LENGTH], UINTN Number) {
  FormatNumberedName(Name, u"Boot", static_cast<UINT32>(Number), 8);
}

EFI_STATUS ReadOptionBackup(UINTN Number, BOOT_ENTRY *Entry) {
  CHAR16 Name[LOAD_OPTION_NAME_LENGTH];
  FormatBackupName(Name, Number);
  // The name parser takes just the four digits after "Boot": for option 0x0012 it reads "0000"
  // from Boot00000012 and yields 0.
  EFI_STATUS Status = ReadBootEntry(Name, Entry, &gPlatformVendorGuid);
  if (!EFI_ERROR(Status)) {
    // The name's eight digits do not give a number; the backup is the
    // option's.
    Entry->Number = Number;
  }
  return Status;
}

EFI_STATUS CopyOptionImage(const CHAR16 *FromName, const EFI_GUID *FromGuid, const CHAR16 *ToName,
                           const EFI_GUID *ToGuid) {
  PoolPtr<UINT8> Image;
  UINTN Size = 0;
  EFI_STATUS Status = ReadVariableToPool(FromName, FromGuid, reinterpret_cast<VOID **>(Image.Out()), &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gRT->SetVariable(ToName, ToGuid, BOOT_VARIABLE_ATTRIBUTES, Size, Image.Get());
}

EFI_STATUS RestoreOptionFromBackup(UINTN Number) {
  CHAR16 BackupName[LOAD_OPTION_NAME_LENGTH];
  FormatBackupName(BackupName, Number);
  CHAR16 OptionName[LOAD_OPTION_NAME_LENGTH];
  FormatLoadOptionName(OptionName, BOOT_ENTRY_KIND_BOOT, Number);
  EFI_STATUS Status = CopyOptionImage(BackupName, &gPlatformVendorGuid, OptionName, &gEfiGlobalVariableGuid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // An error from here can still mean that Boot#### was restored and only the backup remains.
  return DeleteOptionBackup(Number);
}

EFI_STATUS DeleteBootOption(UINTN Number) {
  CHAR16 Name[LOAD_OPTION_NAME_LENGTH];
  FormatLoadOptionName(Name, BOOT_ENTRY_KIND_BOOT, Number);
  // A size of 0 makes SetVariable delete the variable; BootOrder is not touched.
  return gRT->SetVariable(Name, &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES, 0, nullptr);
}

EFI_STATUS DeleteOptionBackup(UINTN Number) {
  CHAR16 Name[LOAD_OPTION_NAME_LENGTH];
  FormatBackupName(Name, Number);
  return gRT->SetVariable(Name, &gPlatformVendorGuid, BOOT_VARIABLE_ATTRIBUTES, 0, nullptr);
}

BOOLEAN BootOptionExists(UINTN Number) {
  CHAR16 Name[LOAD_OPTION_NAME_LENGTH];
  FormatLoadOptionName(Name, BOOT_ENTRY_KIND_BOOT, Number);
  PoolPtr<UINT8> Image;
  UINTN Size = 0;
  // Any read error counts as absent, while a malformed image that can be read counts as present.
  return !EFI_ERROR(ReadVariableToPool(Name, &gEfiGlobalVariableGuid, reinterpret_cast<VOID **>(Image.Out()), &Size));
}

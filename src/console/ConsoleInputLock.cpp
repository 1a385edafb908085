/** @file
  Applying and removing the console input lock, in a write order that keeps
  the user's ConIn through a reset at any point.

  Applying writes the backup first, then the mark, and only then empties
  ConIn: a reset before the mark leaves the lock unapplied with ConIn
  intact (a stale backup is rewritten when the lock is next applied), and a
  reset after it leaves the lock applied with its backup. Removing restores
  ConIn first, then drops the mark, and the backup last: until the mark is
  gone the next boot can restore again, and once it is gone ConIn already
  holds the backup.
**/
#include "console/ConsoleInputLock.h"

#include "console/ConsoleVariables.h"

static constexpr UINT32 LOCK_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
static constexpr UINT8 LOCK_APPLIED = 1;
// The lock's own variables, under the caller's vendor GUID: ConIn's name
// with "Backup" and "Modify" after it.
static constexpr const CHAR16 *LOCK_BACKUP_NAME = u"ConInBackup";
static constexpr const CHAR16 *LOCK_MARK_NAME = u"ConInModify";

// A variable read whole.
struct STORED_BYTES {
  PoolPtr<UINT8> Data;
  UINTN Size = 0;
  BOOLEAN Present() const { return Data.Get() != nullptr; }
};

// TRUE when the variable was read or is absent; one that could not be
// read (out of pool, say) is neither, and the lock is then left as it is
// rather than decided on a guess.
static BOOLEAN ReadStored(const CHAR16 *Name, const EFI_GUID *Guid, STORED_BYTES &Stored) {
  VOID *Data = nullptr;
  EFI_STATUS Status = ReadVariableToPool(Name, Guid, &Data, &Stored.Size);
  Stored.Data.Reset(static_cast<UINT8 *>(Data));
  return !EFI_ERROR(Status) || Status == EFI_NOT_FOUND;
}

// Writes Size bytes (size 0 deletes). Deleting what is not there is no
// failure.
static BOOLEAN Write(const CHAR16 *Name, const EFI_GUID *Guid, UINTN Size, const VOID *Data) {
  EFI_STATUS Status = gRT->SetVariable(Name, Guid, LOCK_ATTRIBUTES, Size, const_cast<VOID *>(Data));
  return !EFI_ERROR(Status) || (Size == 0 && Status == EFI_NOT_FOUND);
}

static BOOLEAN WriteConIn(UINTN Size, const VOID *Data) {
  return Write(ConsoleVariableName(CONSOLE_CON_IN), &gEfiGlobalVariableGuid, Size, Data);
}

static VOID ApplyLock(const EFI_GUID *VendorGuid, const STORED_BYTES &ConIn, CONSOLE_LIST_MODIFY Modify) {
  if (!Write(LOCK_BACKUP_NAME, VendorGuid, ConIn.Size, ConIn.Data.Get())) {
    return;
  }
  if (!Write(LOCK_MARK_NAME, VendorGuid, sizeof(LOCK_APPLIED), &LOCK_APPLIED)) {
    return;
  }
  auto *Original = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(ConIn.Data.Get());
  EFI_DEVICE_PATH_PROTOCOL *Edited = Original;
  UINTN EditedSize = ConIn.Size;
  Modify(&Edited, &EditedSize);
  WriteConIn(Edited == nullptr ? 0 : EditedSize, Edited);
  if (Edited != Original) {
    FreePool(Edited);
  }
}

static VOID RemoveLock(const EFI_GUID *VendorGuid, const STORED_BYTES &Backup) {
  if (!WriteConIn(Backup.Size, Backup.Data.Get())) {
    return;
  }
  if (!Write(LOCK_MARK_NAME, VendorGuid, 0, nullptr)) {
    return;
  }
  Write(LOCK_BACKUP_NAME, VendorGuid, 0, nullptr);
}

VOID EmptyDevicePathList(EFI_DEVICE_PATH_PROTOCOL **List, UINTN *Size) {
  *List = nullptr;
  *Size = 0;
}

VOID UpdateConsoleInputLock(const EFI_GUID *VendorGuid, CONSOLE_LIST_MODIFY Modify) {
  STORED_BYTES ConIn, Backup, Mark;
  // All three are read whatever the first answers.
  BOOLEAN Known = ReadStored(ConsoleVariableName(CONSOLE_CON_IN), &gEfiGlobalVariableGuid, ConIn);
  Known &= ReadStored(LOCK_BACKUP_NAME, VendorGuid, Backup);
  Known &= ReadStored(LOCK_MARK_NAME, VendorGuid, Mark);
  if (!Known) {
    return;
  }
  if (Modify != nullptr && !Mark.Present()) {
    ApplyLock(VendorGuid, ConIn, Modify);
  } else if (Modify == nullptr && Mark.Present()) {
    RemoveLock(VendorGuid, Backup);
  }
}

/** @file
  The per-option enable bytes of QV_LegacyBootOrder, looked up by BBS
  index.
**/
#include "bootmodel/BootEntry.h"
#include "bootmodel/PlatformBootOrderTable.h"
#include "legacy/LegacyBoot.h"
#include "legacy/LegacyOption.h"
#include "core/DriverState.h"

// NOT_FOUND when the platform has no list; another error when it could
// not be read now (it is read again at the next call).
static EFI_STATUS LoadLegacyBootOrder() {
  if (gDriverState.LegacyBootOrder != nullptr) {
    return EFI_SUCCESS;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = ReadVariableToPool(PLATFORM_LEGACY_BOOT_ORDER_NAME, &gPlatformVendorGuid, &Data, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Data == nullptr) {
    return EFI_NOT_FOUND;
  }
  gDriverState.LegacyBootOrder = static_cast<UINT8 *>(Data);
  gDriverState.LegacyBootOrderSize = Size;
  return EFI_SUCCESS;
}

// The BBS index of the option of Number: SUCCESS with *Index for a legacy
// option, NOT_FOUND for an option that is absent, broken or not a legacy
// one, another error when it could not be read now.
static EFI_STATUS ReadOptionBbsIndex(UINT16 Number, UINT16 *Index) {
  BOOT_ENTRY Option;  // filled whole when the read succeeds
  EFI_STATUS Status = ReadBootOptionByNumber(Number, &Option);
  if (OptionReadWasInconclusive(Status)) {
    return Status;
  }
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  BOOLEAN Legacy = GetLegacyBbsIndex(&Option, Index);
  FreeBootEntry(&Option);
  return Legacy ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The platform's list forbids what it disables: a list that cannot be read
// now, or a disabled entry whose option cannot be read now (it may be the
// option of Index), permits nothing rather than everything.
BOOLEAN IsLegacyIndexEnabled(UINT16 Index) {
  EFI_STATUS Status = LoadLegacyBootOrder();
  if (Status == EFI_NOT_FOUND) {
    return TRUE;
  }
  if (EFI_ERROR(Status)) {
    return FALSE;
  }
  const auto *Table = reinterpret_cast<const PLATFORM_BOOT_ORDER_TABLE *>(gDriverState.LegacyBootOrder);
  UINTN Count = PlatformBootOrderEntryCount(Table, gDriverState.LegacyBootOrderSize);
  for (UINTN Entry = 0; Entry < Count; Entry++) {
    UINT16 OptionIndex = 0;
    Status = ReadOptionBbsIndex(GetTableOptionNumber(Table, Entry), &OptionIndex);
    if (Status == EFI_SUCCESS && OptionIndex == Index) {
      return Table->EntryEnabled[Entry] != 0;
    }
    if (Status != EFI_SUCCESS && Status != EFI_NOT_FOUND && Table->EntryEnabled[Entry] == 0) {
      return FALSE;
    }
  }
  return TRUE;
}

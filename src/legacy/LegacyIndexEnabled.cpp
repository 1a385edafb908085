/** @file
  The per-option enable bytes of QV_LegacyBootOrder, looked up by BBS
  index.
**/
#include "bootmodel/PlatformBootOrderTable.h"
#include "legacy/LegacyBoot.h"
#include "legacy/LegacyOption.h"
#include "core/DriverState.h"

static BOOLEAN LoadLegacyBootOrder() {
  if (gDriverState.LegacyBootOrder != nullptr) {
    return TRUE;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariableToPool(PLATFORM_LEGACY_BOOT_ORDER_NAME, &gPlatformVendorGuid, &Data, &Size)) ||
      Data == nullptr) {
    return FALSE;
  }
  gDriverState.LegacyBootOrder = static_cast<UINT8 *>(Data);
  gDriverState.LegacyBootOrderSize = Size;
  return TRUE;
}

// TRUE, with *Index, when the option of Number reads and is a legacy one.
static BOOLEAN ReadOptionBbsIndex(UINT16 Number, UINT16 *Index) {
  BOOT_ENTRY Option = {};
  if (EFI_ERROR(ReadBootOptionByNumber(Number, &Option))) {
    return FALSE;
  }
  BOOLEAN Legacy = GetLegacyBbsIndex(&Option, Index);
  FreeBootEntry(&Option);
  return Legacy;
}

BOOLEAN IsLegacyIndexEnabled(UINT16 Index) {
  if (!LoadLegacyBootOrder()) {
    return TRUE;
  }
  const auto *Table = reinterpret_cast<const PLATFORM_BOOT_ORDER_TABLE *>(gDriverState.LegacyBootOrder);
  UINTN Count = PlatformBootOrderEntryCount(Table, gDriverState.LegacyBootOrderSize);
  for (UINTN Entry = 0; Entry < Count; Entry++) {
    UINT16 OptionIndex = 0;
    if (ReadOptionBbsIndex(GetTableOptionNumber(Table, Entry), &OptionIndex) && OptionIndex == Index) {
      return Table->EntryEnabled[Entry] != 0;
    }
  }
  return TRUE;
}

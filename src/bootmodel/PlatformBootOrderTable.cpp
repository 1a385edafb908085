/** @file
  Removing an option from the platform's boot list tables
  (`QV_UefiBootOrder`, `QV_LegacyBootOrder`; layout in the header).
**/
#include "bootmodel/PlatformBootOrderTable.h"

#include "bootmodel/BootEntry.h"

UINTN PlatformBootOrderEntryCount(const VOID *Table, UINTN Size) {
  constexpr UINTN EnabledOffset = offsetof(PLATFORM_BOOT_ORDER_TABLE, EntryEnabled);
  if (Table == nullptr || Size <= EnabledOffset) {
    return 0;
  }
  UINTN Count = ReadUnaligned16(Table);
  UINTN Present = Count < PLATFORM_BOOT_ORDER_MAX_ENTRIES ? Count : PLATFORM_BOOT_ORDER_MAX_ENTRIES;
  UINTN Readable = Size - EnabledOffset;
  return Present < Readable ? Present : Readable;
}

static INTN FindTableEntry(const PLATFORM_BOOT_ORDER_TABLE *Table, UINTN Count, UINT16 Number) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (GetTableOptionNumber(Table, Index) == Number) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

// Closes the gap that entry Removed leaves among the first Count entries.
static VOID ShiftEntriesDown(PLATFORM_BOOT_ORDER_TABLE *Table, UINTN Count, UINTN Removed) {
  for (UINTN Index = Removed; Index + 1 < Count; Index++) {
    SetTableOptionNumber(Table, Index, GetTableOptionNumber(Table, Index + 1));
    Table->EntryEnabled[Index] = Table->EntryEnabled[Index + 1];
  }
}

// Takes position Removed + 1 out of Order (Count bytes in use) and
// renumbers the positions after it, leaving Count - 1 bytes in use.
static VOID RemoveFromOrder(PLATFORM_BOOT_ORDER_TABLE *Table, UINTN Count, UINTN Removed) {
  UINTN Index = 0;
  while (Index + 1 < Count && Table->Order[Index] != Removed + 1) {
    Index++;
  }
  for (; Index + 1 < Count; Index++) {
    Table->Order[Index] = Table->Order[Index + 1];
  }
  Table->Order[Count - 1] = 0;
  for (Index = 0; Index + 1 < Count; Index++) {
    if (Table->Order[Index] > Removed) {
      Table->Order[Index]--;
    }
  }
}

VOID RemoveFromPlatformBootOrder(const CHAR16 *TableName, UINT16 Number) {
  // Zero-filled, so that a short table leaves no stale bytes in the fields it
  // does not cover.
  PLATFORM_BOOT_ORDER_TABLE Table;
  ZeroMem(&Table, sizeof(Table));
  UINTN Size = sizeof(Table);
  if (EFI_ERROR(gRT->GetVariable(TableName, &gPlatformVendorGuid, nullptr, &Size, &Table))) {
    return;
  }
  if (Size < sizeof(Table.Count)) {
    return;
  }
  UINTN Count = PlatformBootOrderEntryCount(&Table, Size);
  INTN Found = FindTableEntry(&Table, Count, Number);
  if (Found < 0) {
    return;
  }
  auto Removed = static_cast<UINTN>(Found);
  ShiftEntriesDown(&Table, Count, Removed);
  RemoveFromOrder(&Table, Count, Removed);
  Table.Count = static_cast<UINT16>(Count - 1);
  gRT->SetVariable(TableName, &gPlatformVendorGuid, BOOT_VARIABLE_ATTRIBUTES, Size, &Table);
}

/** @file
  The platform's own boot lists, `QV_UefiBootOrder` and `QV_LegacyBootOrder`:
  a 104-byte table that other firmware fills and this driver only ever
  removes entries from. Both live under the platform vendor GUID.

  Stored layout (little-endian, packed):

    offset  0  UINT16    Count          entries in use, at most 25
    offset  2  UINT8[25] Order          one-based positions into the entries,
                                        0 = empty slot
    offset 27  UINT16[25] OptionNumbers the Boot#### numbers (unaligned)
    offset 77  UINT8     ListEnabled    non-zero: the whole list is enabled
    offset 78  UINT8     Reserved
    offset 79  UINT8[25] EntryEnabled   per entry, non-zero = enabled

  Entry i is the pair OptionNumbers[i], EntryEnabled[i].
**/
#pragma once

#include "core/DriverGuids.h"
#include "platform/Uefi.h"

constexpr const CHAR16 *PLATFORM_UEFI_BOOT_ORDER_NAME = u"QV_UefiBootOrder";
constexpr const CHAR16 *PLATFORM_LEGACY_BOOT_ORDER_NAME = u"QV_LegacyBootOrder";

constexpr UINTN PLATFORM_BOOT_ORDER_MAX_ENTRIES = 25;

#pragma pack(push, 1)
struct PLATFORM_BOOT_ORDER_TABLE {
  UINT16 Count;
  UINT8 Order[PLATFORM_BOOT_ORDER_MAX_ENTRIES];
  // UINT16 each at an odd offset: use the accessors below.
  UINT8 OptionNumbers[PLATFORM_BOOT_ORDER_MAX_ENTRIES][2];
  UINT8 ListEnabled;
  UINT8 Reserved;
  UINT8 EntryEnabled[PLATFORM_BOOT_ORDER_MAX_ENTRIES];
};
#pragma pack(pop)
static_assert(sizeof(PLATFORM_BOOT_ORDER_TABLE) == 104);
static_assert(offsetof(PLATFORM_BOOT_ORDER_TABLE, Order) == 2);
static_assert(offsetof(PLATFORM_BOOT_ORDER_TABLE, OptionNumbers) == 27);
static_assert(offsetof(PLATFORM_BOOT_ORDER_TABLE, ListEnabled) == 77);
static_assert(offsetof(PLATFORM_BOOT_ORDER_TABLE, EntryEnabled) == 79);

inline UINT16 GetTableOptionNumber(const PLATFORM_BOOT_ORDER_TABLE *Table, UINTN Index) {
  return ReadUnaligned16(Table->OptionNumbers[Index]);
}

inline VOID SetTableOptionNumber(PLATFORM_BOOT_ORDER_TABLE *Table, UINTN Index, UINT16 Number) {
  WriteUnaligned16(Table->OptionNumbers[Index], Number);
}

// Number of entries a stored table of Size bytes really holds: no more than
// its Count, no more than the 25 slots, and only those whose option number
// and enabled byte were both among the bytes stored.
UINTN PlatformBootOrderEntryCount(const VOID *Table, UINTN Size);

// Removes the entry of option Number from the table stored as TableName
// (platform vendor GUID): the following entries move down, its position
// leaves Order, the positions after it are renumbered and Count drops by one;
// the table is written back with attributes 7. Nothing is written when the
// table cannot be read, is larger than 104 bytes or does not list Number.
//
// A stored table may be shorter than 104 bytes or claim more than 25
// entries: only entries that lie wholly within the bytes read and within the
// 25 slots are taken as present, and exactly the bytes read are written back.
VOID RemoveFromPlatformBootOrder(const CHAR16 *TableName, UINT16 Number);

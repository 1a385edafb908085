/** @file
  The platform's boot permission lists: the cache of QV_LegacyBootOrder,
  QV_UefiBootOrder and QV_BootOptions, and the tests made against them
  before an option boots.

  The variables are written by other firmware and read here as outside
  input: a table shorter than its layout or with a count above 25 yields
  only the entries that lie wholly within the bytes read and the 25 slots,
  and a byte beyond the stored size reads as 0.
**/
#include "bootmodel/PlatformBootLists.h"

#include "bootmodel/OptionKinds.h"
#include "bootmodel/PlatformBootOrderTable.h"
#include "core/DriverState.h"

static VOID FreeList(STORED_LIST *List) {
  FreePool(List->Data);
  *List = {};
}

static VOID FreeLists() {
  FreeList(&gDriverState.PlatformBootLists.Legacy);
  FreeList(&gDriverState.PlatformBootLists.Uefi);
  FreeList(&gDriverState.PlatformBootLists.Options);
  gDriverState.PlatformBootLists.Loaded = FALSE;
}

static BOOLEAN ReadList(const CHAR16 *Name, STORED_LIST *List) {
  VOID *Data = nullptr;
  if (EFI_ERROR(ReadVariableToPool(Name, &gPlatformVendorGuid, &Data, &List->Size)) || Data == nullptr) {
    *List = {};
    return FALSE;
  }
  List->Data = static_cast<UINT8 *>(Data);
  return TRUE;
}

BOOLEAN LoadPlatformBootLists(BOOLEAN Reload) {
  if (Reload) {
    FreeLists();
  }
  if (gDriverState.PlatformBootLists.Loaded) {
    return TRUE;
  }
  if (ReadList(PLATFORM_LEGACY_BOOT_ORDER_NAME, &gDriverState.PlatformBootLists.Legacy) &&
      ReadList(PLATFORM_UEFI_BOOT_ORDER_NAME, &gDriverState.PlatformBootLists.Uefi) &&
      ReadList(PLATFORM_BOOT_OPTIONS_NAME, &gDriverState.PlatformBootLists.Options)) {
    gDriverState.PlatformBootLists.Loaded = TRUE;
    return TRUE;
  }
  FreeLists();
  return FALSE;
}

static UINT8 ByteAt(const STORED_LIST &List, UINTN Offset) { return Offset < List.Size ? List.Data[Offset] : 0; }

UINT8 ReadPlatformSettingsByte(const CHAR16 *Name, UINTN Offset) {
  UINT8 Value = 0;
  return ReadVariableByte(Name, &gPlatformVendorGuid, Offset, &Value) ? Value : 0;
}

UINT8 ReadPlatformBootOptionsByte(UINTN Offset) { return ReadPlatformSettingsByte(PLATFORM_BOOT_OPTIONS_NAME, Offset); }

static const PLATFORM_BOOT_ORDER_TABLE *AsTable(const STORED_LIST &List) {
  return reinterpret_cast<const PLATFORM_BOOT_ORDER_TABLE *>(List.Data);
}

static UINTN EntriesPresent(const STORED_LIST &List) { return PlatformBootOrderEntryCount(List.Data, List.Size); }

static const STORED_LIST &ListFor(const BOOT_ENTRY *Entry) {
  return IsLegacyOption(Entry) ? gDriverState.PlatformBootLists.Legacy : gDriverState.PlatformBootLists.Uefi;
}

BOOLEAN IsOptionDisabledInPlatformList(const BOOT_ENTRY *Entry) {
  if (Entry == nullptr || !LoadPlatformBootLists(FALSE)) {
    return FALSE;
  }
  const STORED_LIST &List = ListFor(Entry);
  const PLATFORM_BOOT_ORDER_TABLE *Table = AsTable(List);
  UINTN Count = EntriesPresent(List);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (GetTableOptionNumber(Table, Index) == Entry->Number) {
      return Table->EntryEnabled[Index] == 0;
    }
  }
  return FALSE;
}

static BOOLEAN IsListEnabled(const STORED_LIST &List) {
  return ByteAt(List, offsetof(PLATFORM_BOOT_ORDER_TABLE, ListEnabled)) != 0;
}

static BOOLEAN IsApplication(const BOOT_ENTRY *Entry) {
  return (Entry->Attributes & LOAD_OPTION_CATEGORY) == LOAD_OPTION_CATEGORY_APP;
}

// Boot-category options need their whole list (UEFI or legacy) enabled.
static BOOLEAN IsKindAllowed(const BOOT_ENTRY *Entry) {
  if (IsApplication(Entry)) {
    return TRUE;
  }
  return LoadPlatformBootLists(FALSE) && IsListEnabled(ListFor(Entry));
}

// USB and removable-media options each have their own switch.
static BOOLEAN IsDeviceKindAllowed(const BOOT_ENTRY *Entry) {
  if (IsUsbOption(Entry)) {
    return IsPlatformBootOptionSet(BOOT_OPTIONS_USB_OFFSET);
  }
  if (IsRemovableMediaOption(Entry)) {
    return IsPlatformBootOptionSet(BOOT_OPTIONS_REMOVABLE_OFFSET);
  }
  return TRUE;
}

static BOOLEAN IsBlocked(const BOOT_ENTRY *Entry) {
  return Entry->Signature == BOOT_ENTRY_SIGNATURE && (Entry->PlatformFlags & BOOT_FLAG_BLOCKED) != 0;
}

BOOLEAN IsPlatformBootOptionSet(UINTN Offset) {
  return LoadPlatformBootLists(FALSE) && ByteAt(gDriverState.PlatformBootLists.Options, Offset) != 0;
}

BOOLEAN IsOptionBootable(const BOOT_ENTRY *Entry) {
  if (Entry == nullptr) {
    return FALSE;
  }
  return IsKindAllowed(Entry) && !IsOptionDisabledInPlatformList(Entry) && IsDeviceKindAllowed(Entry) &&
         !IsBlocked(Entry);
}

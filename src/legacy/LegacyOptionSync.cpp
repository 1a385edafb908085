/** @file
  Repairing and pruning stored legacy options against the BBS table.
**/
#include "legacy/LegacyOptionSync.h"

#include "bootmodel/BootOrder.h"
#include "bootmodel/OptionBackups.h"
#include "bootmodel/PlatformBootOrderTable.h"
#include "legacy/BbsBootOption.h"
#include "legacy/BbsDescription.h"
#include "legacy/LegacyOption.h"
#include "legacy/LegacyOptionMatch.h"
#include "platform/PathComparison.h"

namespace {

// A copy of BootOrder: UINT16 numbers (an odd last byte is no number).
struct ORDER_COPY {
  PoolPtr<UINT16> Numbers;
  UINTN Size = 0;
  UINTN Count() const { return Size / sizeof(UINT16); }
};

}  // namespace

// An absent BootOrder is an empty copy; any other failure is returned, so
// that no caller writes an empty list over one it could not read.
static EFI_STATUS ReadBootOrder(ORDER_COPY *Copy) {
  EFI_STATUS Status = ReadVariableToPool(BOOT_ORDER_NAME, &gEfiGlobalVariableGuid,
                                         reinterpret_cast<VOID **>(Copy->Numbers.Out()), &Copy->Size);
  if (EFI_ERROR(Status)) {
    Copy->Size = 0;
    return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
  }
  Copy->Size -= Copy->Size % sizeof(UINT16);
  return EFI_SUCCESS;
}

static EFI_STATUS WriteBootOrder(const ORDER_COPY &Copy) {
  return gRT->SetVariable(BOOT_ORDER_NAME, &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES, Copy.Size,
                          Copy.Numbers.Get());
}

static EFI_STATUS ReadStored(UINTN Number, BOOT_ENTRY_OWNER *Option) {
  EFI_STATUS Status = ReadBootOptionByNumber(Number, &Option->Entry);
  Option->Loaded = !EFI_ERROR(Status);
  return Status;
}

static BOOLEAN IsManaged(const BOOT_ENTRY &Entry) { return (Entry.PlatformFlags & BOOT_FLAG_MANAGED) != 0; }
static BOOLEAN IsPinned(const BOOT_ENTRY &Entry) { return (Entry.PlatformFlags & BOOT_FLAG_PINNED) != 0; }

static BOOLEAN IndexBetween(const BOOT_ENTRY &Entry, UINT16 First, UINT16 Last) {
  UINT16 Index = 0;
  return GetLegacyBbsIndex(&Entry, &Index) && Index >= First && Index <= Last;
}

// The first fresh option that Stored matches in Mode, or -1.
static INTN FindMatch(const BOOT_ENTRY &Stored, const BOOT_ENTRY *Fresh, UINTN Count, UINTN Mode) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (MatchLegacyOption(&Stored, &Fresh[Index], Mode)) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

EFI_STATUS DeleteLegacyOption(UINT16 Number, UINT16 *Order, UINTN *OrderSize) {
  EFI_STATUS Status = DeleteBootOption(Number);
  UINTN Count = *OrderSize / sizeof(UINT16);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Order[Index] == Number) {
      CopyMem(&Order[Index], &Order[Index + 1], (Count - Index - 1) * sizeof(UINT16));
      *OrderSize -= sizeof(UINT16);
      break;
    }
  }
  RemoveFromPlatformBootOrder(PLATFORM_LEGACY_BOOT_ORDER_NAME, Number);
  return Status;
}

namespace {

struct FRESH_OPTIONS {
  const BOOT_ENTRY *Entries;
  UINTN Count;
};

struct MANAGED_SYNC {
  FRESH_OPTIONS Fresh;
  ORDER_COPY Edited;  // BootOrder without the options deleted so far
  BOOLEAN Changed = FALSE;
};

// What a pass does with one stored option of BootOrder.
using STORED_OPTION_STEP = VOID (*)(UINT16 Number, BOOT_ENTRY &Option, VOID *Context);

}  // namespace

// Step for every number of BootOrder, as it reads now, whose Boot####
// reads. A BootOrder that cannot be read has no numbers to walk.
static VOID ForEachStoredOption(STORED_OPTION_STEP Step, VOID *Context) {
  ORDER_COPY Order;
  ReadBootOrder(&Order);
  for (UINTN Position = 0; Position < Order.Count(); Position++) {
    UINT16 Number = Order.Numbers[Position];
    BOOT_ENTRY_OWNER Option;
    if (!EFI_ERROR(ReadStored(Number, &Option))) {
      Step(Number, Option.Entry, Context);
    }
  }
}

// A network-range option follows its device to another index.
static VOID ReindexNetworkOption(UINT16, BOOT_ENTRY &Option, VOID *Context) {
  const auto &Fresh = *static_cast<const FRESH_OPTIONS *>(Context);
  if (!IndexBetween(Option, FIRST_NETWORK_BBS_INDEX, LAST_NETWORK_BBS_INDEX)) {
    return;
  }
  INTN Twin = FindMatch(Option, Fresh.Entries, Fresh.Count, LEGACY_MATCH_OTHER_INDEX);
  UINT16 TwinIndex = 0;
  if (Twin >= 0 && GetLegacyBbsIndex(&Fresh.Entries[Twin], &TwinIndex)) {
    SetLegacyBbsIndex(&Option, TwinIndex);
    WriteBootEntry(&Option);
  }
}

// A managed, unpinned legacy option that no fresh option equals is deleted
// when inactive, or restored from its backup when active.
static VOID SyncManagedOption(UINT16 Number, BOOT_ENTRY &Option, VOID *Context) {
  auto &Sync = *static_cast<MANAGED_SYNC *>(Context);
  if (!HasBbsNode(&Option) || !IsManaged(Option) || IsPinned(Option) ||
      FindMatch(Option, Sync.Fresh.Entries, Sync.Fresh.Count, LEGACY_MATCH_IDENTICAL) >= 0) {
    return;
  }
  if ((Option.Attributes & LOAD_OPTION_ACTIVE) == 0) {
    Sync.Changed |= !EFI_ERROR(DeleteLegacyOption(Number, Sync.Edited.Numbers.Get(), &Sync.Edited.Size));
  } else {
    RestoreOptionFromBackup(Number);
  }
}

VOID SyncManagedLegacyOptions(const BOOT_ENTRY *Fresh, UINTN Count) {
  if (Fresh == nullptr || Count == 0) {
    return;
  }
  MANAGED_SYNC Sync;
  Sync.Fresh = {Fresh, Count};
  ForEachStoredOption(ReindexNetworkOption, &Sync.Fresh);
  // The managed pass edits a copy of BootOrder while it walks BootOrder.
  if (EFI_ERROR(ReadBootOrder(&Sync.Edited))) {
    return;
  }
  ForEachStoredOption(SyncManagedOption, &Sync);
  if (Sync.Changed) {
    WriteBootOrder(Sync.Edited);
  }
}

// An unmanaged option of BBS index 1-8 that equals a fresh option stays;
// one whose twin sits at another index takes the twin's optional data; any
// other leaves BootOrder and its Boot#### is deleted.
static VOID SyncLowIndexOption(UINT16 Number, BOOT_ENTRY &Option, VOID *Context) {
  const auto &Fresh = *static_cast<const FRESH_OPTIONS *>(Context);
  if (IsManaged(Option) || !IndexBetween(Option, FIRST_LOW_BBS_INDEX, LAST_LOW_BBS_INDEX)) {
    return;
  }
  for (UINTN Index = 0; Index < Fresh.Count; Index++) {
    UINTN Match = CompareLegacyOption(&Option, &Fresh.Entries[Index]);
    if (Match == LEGACY_MATCH_IDENTICAL) {
      return;
    }
    if (Match == LEGACY_MATCH_OTHER_INDEX) {
      CopyMem(Option.OptionalData, Fresh.Entries[Index].OptionalData, Option.OptionalDataLength);
      WriteBootEntry(&Option);
      return;
    }
  }
  if (!EFI_ERROR(RemoveFromOptionOrder(Number, Option.Kind))) {
    DeleteBootOption(Number);
  }
}

VOID SyncLowIndexLegacyOptions(const BOOT_ENTRY *Fresh, UINTN Count) {
  if (Fresh == nullptr || Count == 0) {
    return;
  }
  FRESH_OPTIONS Options = {Fresh, Count};
  ForEachStoredOption(SyncLowIndexOption, &Options);
}

// Whether the BBS table still backs a stored, unmanaged legacy option.
static BOOLEAN IsBackedByTable(const BOOT_ENTRY &Option, const BBS_INFO &Bbs) {
  UINT16 Index = 0;
  if (!GetLegacyBbsIndex(&Option, &Index)) {
    return TRUE;  // no index to test: not ours to judge
  }
  if (Index >= Bbs.Count) {
    return FALSE;
  }
  const BBS_TABLE &Entry = Bbs.Table[Index];
  UINT16 NodeType = GetBbsNodeDeviceType(&Option);
  if (Entry.BootPriority == BBS_IGNORE_ENTRY || Entry.BootPriority == BBS_DO_NOT_BOOT_FROM ||
      Entry.DeviceType != NodeType) {
    return FALSE;
  }
  // An embedded network device keeps its option when its text changes.
  BOOLEAN Network = NodeType == BBS_EMBED_NETWORK;
  CHAR16 Text[BBS_DESCRIPTION_BUFFER_SIZE / sizeof(CHAR16)];
  BuildBbsDescription(&Entry, sizeof(Text), Text);
  if (!Network && !SameDescription(Option.Description, Text)) {
    return FALSE;
  }
  BOOT_ENTRY Built;  // filled whole when the build succeeds
  if (EFI_ERROR(BuildBbsBootOption(&Built, &Entry, Index))) {
    return TRUE;  // the device cannot be looked up now; the option stays
  }
  BOOLEAN Backed = (Network && SameDeviceAfterBbsNode(&Option, &Built)) ||
                   PathHasPrefix(Built.DevicePath, Option.DevicePath, GetDevicePathSize(Option.DevicePath));
  FreeBootEntry(&Built);
  return Backed;
}

// Whether the option of Number stays in BootOrder.
static BOOLEAN KeepsOption(UINT16 Number, const BBS_INFO &Bbs) {
  BOOT_ENTRY_OWNER Option;
  if (ReadStored(Number, &Option) == EFI_NOT_FOUND) {
    return FALSE;
  }
  // An image that is no valid load option, or one that could not be read
  // for lack of memory, is not known to be a legacy option: it stays.
  if (!Option.Loaded || IsManaged(Option.Entry) || !HasBbsNode(&Option.Entry)) {
    return TRUE;
  }
  return IsBackedByTable(Option.Entry, Bbs);
}

EFI_STATUS PruneLegacyOptions(const BOOT_ENTRY *Fresh, UINTN Count) {
  BBS_INFO Bbs;
  EFI_STATUS Status = GetBbsTable(&Bbs);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ORDER_COPY Order;
  Status = ReadBootOrder(&Order);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  SyncLowIndexLegacyOptions(Fresh, Count);
  for (UINTN Position = 0; Position < Order.Count();) {
    UINT16 Number = Order.Numbers[Position];
    if (KeepsOption(Number, Bbs)) {
      Position++;
    } else {
      DeleteLegacyOption(Number, Order.Numbers.Get(), &Order.Size);
    }
  }
  return WriteBootOrder(Order);
}

/** @file
  The legacy boot: the BBS priorities of the boot, then LegacyBoot.
**/
#include "legacy/LegacyBoot.h"

#include "bootmodel/PlatformBootLists.h"
#include "bootmodel/BootOrder.h"
#include "legacy/ElTorito.h"
#include "legacy/LegacyOption.h"

namespace {

// Where the numbering stands.
struct NUMBERING {
  BBS_TABLE *Table;
  UINT16 Count;
  UINT16 Next;
};

}  // namespace

static BOOLEAN IsManaged(UINT32 Flags) { return (Flags & BOOT_FLAG_MANAGED) != 0; }
static BOOLEAN IsPinned(UINT32 Flags) { return (Flags & BOOT_FLAG_PINNED) != 0; }

// The legacy BIOS's own marks that the permission pass leaves alone (a CD
// drive is judged again whatever its mark).
static BOOLEAN KeepsOwnMark(const BBS_TABLE &Entry) {
  return (Entry.BootPriority == BBS_DO_NOT_BOOT_FROM || Entry.BootPriority == BBS_LOWEST_PRIORITY ||
          Entry.BootPriority == BBS_IGNORE_ENTRY) &&
         Entry.DeviceType != BBS_CDROM;
}

static BOOLEAN MayBoot(const BBS_TABLE &Entry, UINT16 Index) {
  if (Index >= FIRST_USB_BOOT_BBS_INDEX && Index <= LAST_USB_TAIL_BBS_INDEX) {
    if (!IsPlatformBootOptionSet(BOOT_OPTIONS_USB_OFFSET) ||
        (Index == USB_CD_BBS_INDEX && !IsElToritoBootable(&Entry, TRUE))) {
      return FALSE;
    }
  } else if (Entry.DeviceType == BBS_CDROM) {
    if (!IsPlatformBootOptionSet(BOOT_OPTIONS_REMOVABLE_OFFSET) || !IsElToritoBootable(&Entry, FALSE)) {
      return FALSE;
    }
  }
  return IsLegacyIndexEnabled(Index);
}

// Every entry the legacy BIOS has not marked itself becomes unprioritised,
// or not to be booted from when the platform does not let it boot.
static VOID ApplyPermissions(BBS_TABLE *Table, UINT16 Count) {
  for (UINT16 Index = 0; Index < Count; Index++) {
    BBS_TABLE &Entry = Table[Index];
    if (KeepsOwnMark(Entry)) {
      continue;
    }
    Entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
    if (!MayBoot(Entry, Index)) {
      Entry.BootPriority = BBS_DO_NOT_BOOT_FROM;
    }
  }
}

// After the permission pass only the entries numbered for this boot carry
// a priority below 0xFFFC: an entry still waiting for its number is
// unprioritised. Numbering each entry once keeps the chosen entry first
// even when two options name the same entry.
static BOOLEAN AwaitsNumber(const NUMBERING &Numbering, UINT16 Index) {
  return Index < Numbering.Count && Numbering.Table[Index].BootPriority == BBS_UNPRIORITIZED_ENTRY;
}

static VOID Number(NUMBERING *Numbering, UINT16 Index) { Numbering->Table[Index].BootPriority = Numbering->Next++; }

EFI_STATUS AssignGroupPriorities(UINT32 OpenerFlags, UINT16 OpenerIndex, BOOT_ENTRY *Options, UINTN *Count,
                                 UINT16 *NextPriority, BBS_TABLE *Table, UINT16 BbsCount) {
  if (IsPinned(OpenerFlags) || Options == nullptr || Count == nullptr || NextPriority == nullptr || Table == nullptr) {
    return EFI_NOT_FOUND;
  }
  NUMBERING Numbering = {Table, BbsCount, *NextPriority};
  EFI_STATUS Status = EFI_NOT_FOUND;
  for (UINTN Position = 0; Position < *Count;) {
    const BOOT_ENTRY &Member = Options[Position];
    UINT16 Index = 0;
    if (GetLegacyBbsIndex(&Member, &Index) && IsManaged(Member.PlatformFlags) && !IsPinned(Member.PlatformFlags) &&
        (Member.PlatformFlags & BOOT_FLAG_GROUP_MASK) == (OpenerFlags & BOOT_FLAG_GROUP_MASK) &&
        Index != OpenerIndex && AwaitsNumber(Numbering, Index)) {
      Number(&Numbering, Index);
      Status = RemoveEntryAt(Options, *Count, Position);
      (*Count)--;
      continue;
    }
    Position++;
  }
  *NextPriority = Numbering.Next;
  return Status;
}

// The chosen option's entry, when it exists, may boot and is of the BBS
// node's device type.
static BOOLEAN FindChosenEntry(const BOOT_ENTRY *Entry, const BBS_INFO &Bbs, UINT16 *Index) {
  if (!GetLegacyBbsIndex(Entry, Index) || *Index >= Bbs.Count) {
    return FALSE;
  }
  const BBS_TABLE &Chosen = Bbs.Table[*Index];
  return IsBbsEntryUsable(Chosen) && Chosen.DeviceType == GetBbsNodeDeviceType(Entry);
}

// The stored copy of the chosen option: optional data beginning with its
// index and a BBS node of its device type. -1 when there is none.
static INTN FindStoredChosen(const BOOT_ENTRY_ARRAY &Options, UINT16 Index, UINT16 DeviceType) {
  for (UINTN Position = 0; Position < Options.Count; Position++) {
    const BOOT_ENTRY &Option = Options.Entries[Position];
    UINT16 OptionIndex = 0;
    if (GetLegacyBbsIndex(&Option, &OptionIndex) && OptionIndex == Index &&
        GetBbsNodeDeviceType(&Option) == DeviceType) {
      return static_cast<INTN>(Position);
    }
  }
  return -1;
}

// Numbers the entry Index of the option at Position, takes the option out
// of the list and, for a managed option (Flags), numbers its group after it.
static VOID NumberOptionAt(BOOT_ENTRY_ARRAY *Options, UINTN Position, UINT16 Index, UINT32 Flags,
                           NUMBERING *Numbering) {
  Number(Numbering, Index);
  RemoveEntryAt(Options->Entries, Options->Count, Position);
  Options->Count--;
  if (IsManaged(Flags)) {
    AssignGroupPriorities(Flags, Index, Options->Entries, &Options->Count, &Numbering->Next, Numbering->Table,
                          Numbering->Count);
  }
}

// Numbers the entries of the remaining legacy options in list order, each
// managed one followed by its group.
static VOID NumberRemainingOptions(BOOT_ENTRY_ARRAY *Options, NUMBERING *Numbering) {
  for (UINTN Position = 0; Position < Options->Count;) {
    const BOOT_ENTRY &Option = Options->Entries[Position];
    UINT16 Index = 0;
    if (!GetLegacyBbsIndex(&Option, &Index) || !AwaitsNumber(*Numbering, Index)) {
      Position++;
      continue;
    }
    NumberOptionAt(Options, Position, Index, Option.PlatformFlags, Numbering);
  }
}

EFI_STATUS PrepareBbsPriorities(const BOOT_ENTRY *Entry) {
  BBS_INFO Bbs;
  EFI_STATUS Status = GetBbsTable(&Bbs);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ApplyPermissions(Bbs.Table, Bbs.Count);
  BOOT_ENTRY_ARRAY Options;
  Options.Entries = LoadBootOptions(&Options.Count);
  if (Options.Count == 0) {
    return EFI_NOT_FOUND;
  }
  UINT16 Chosen = 0;
  if (!FindChosenEntry(Entry, Bbs, &Chosen)) {
    return EFI_NOT_FOUND;
  }
  // The chosen entry comes first, and with its stored copy the group of
  // the chosen option.
  NUMBERING Numbering = {Bbs.Table, Bbs.Count, 0};
  INTN Stored = FindStoredChosen(Options, Chosen, GetBbsNodeDeviceType(Entry));
  if (Stored >= 0) {
    NumberOptionAt(&Options, static_cast<UINTN>(Stored), Chosen, Entry->PlatformFlags, &Numbering);
  } else {
    Number(&Numbering, Chosen);
  }
  NumberRemainingOptions(&Options, &Numbering);
  return EFI_SUCCESS;
}

EFI_STATUS BootLegacyOption(BOOT_ENTRY *Entry) {
  if (Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  EFI_STATUS Status = LocateProtocol(&LegacyBios);
  if (EFI_ERROR(Status)) {
    Status = EFI_UNSUPPORTED;
  } else {
    Status = PrepareBbsPriorities(Entry);
    if (!EFI_ERROR(Status)) {
      Status = LegacyBios->LegacyBoot(LegacyBios, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(Entry->DevicePath),
                                      Entry->OptionalDataLength, Entry->OptionalData);
    }
  }
  Entry->BootStatus = Status;
  return Status;
}

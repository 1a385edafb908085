/** @file
  `BootOrder`, `DriverOrder` and `BootNext`: numbering, adding, removing and
  loading options, finding an entry's stored number, and option backups.
**/
#include "bootmodel/BootOrder.h"

#include "bootmodel/OptionBackups.h"
#include "bootmodel/PlatformBootOrderTable.h"

namespace {

// An order variable (or BootNext) read whole, as its UINT16 elements.
struct OPTION_NUMBER_LIST {
  PoolPtr<UINT16> Numbers;
  UINTN Count = 0;

  INTN Find(UINT16 Number) const {
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Numbers[Index] == Number) {
        return static_cast<INTN>(Index);
      }
    }
    return -1;
  }
};

// Reads Name under the EFI global variable GUID. A stray odd last byte is
// not an element. On failure the list is empty and GetVariable's status
// (EFI_NOT_FOUND when absent) is returned.
EFI_STATUS ReadOptionNumberList(const CHAR16 *Name, OPTION_NUMBER_LIST *List) {
  UINTN Size = 0;
  EFI_STATUS Status =
      ReadVariableToPool(Name, &gEfiGlobalVariableGuid, reinterpret_cast<VOID **>(List->Numbers.Out()), &Size);
  List->Count = EFI_ERROR(Status) ? 0 : Size / sizeof(UINT16);
  return Status;
}

// As ReadOptionNumberList, but an absent variable is an empty list.
EFI_STATUS ReadOptionNumberListOrEmpty(const CHAR16 *Name, OPTION_NUMBER_LIST *List) {
  EFI_STATUS Status = ReadOptionNumberList(Name, List);
  return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
}

// Writes Count numbers as Name; a count of 0 deletes the variable.
EFI_STATUS WriteOptionNumbers(const CHAR16 *Name, const UINT16 *Numbers, UINTN Count) {
  return gRT->SetVariable(Name, &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES, Count * sizeof(UINT16),
                          Numbers);
}

BOOLEAN IsBootOrderName(const CHAR16 *OrderName) { return OrderName[0] == u'B'; }

const CHAR16 *OrderNameOfKind(INT32 Kind) { return Kind == BOOT_ENTRY_KIND_BOOT ? BOOT_ORDER_NAME : DRIVER_ORDER_NAME; }

// One bit per option number, in pool: 8 KiB is too much for a firmware stack.
class OPTION_NUMBER_SET {
 public:
  OPTION_NUMBER_SET() : Bits_(static_cast<UINT8 *>(AllocateZeroPool(Size))) {}
  explicit operator bool() const { return static_cast<bool>(Bits_); }
  VOID Add(const OPTION_NUMBER_LIST &List) {
    for (UINTN Index = 0; Index < List.Count; Index++) {
      Bits_[List.Numbers[Index] / 8] |= static_cast<UINT8>(1 << (List.Numbers[Index] % 8));
    }
  }
  // The lowest number not in the set; FALSE when every number is.
  BOOLEAN LowestFree(UINT16 *Number) const {
    for (UINTN Candidate = 0; Candidate <= 0xFFFF; Candidate++) {
      if ((Bits_[Candidate / 8] & (1 << (Candidate % 8))) == 0) {
        *Number = static_cast<UINT16>(Candidate);
        return TRUE;
      }
    }
    return FALSE;
  }

 private:
  static constexpr UINTN Size = 0x10000 / 8;
  PoolPtr<UINT8> Bits_;
};

}  // namespace

EFI_STATUS AllocateOptionNumber(const CHAR16 *OrderName, UINT16 *Number) {
  if (OrderName == nullptr || Number == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A failed read other than "absent" must not pass for an empty list: the
  // number handed out could then belong to a stored option.
  OPTION_NUMBER_LIST Order;
  EFI_STATUS Status = ReadOptionNumberListOrEmpty(OrderName, &Order);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  OPTION_NUMBER_LIST BootNext;
  if (IsBootOrderName(OrderName)) {
    Status = ReadOptionNumberListOrEmpty(BOOT_NEXT_NAME, &BootNext);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    BootNext.Count = BootNext.Count > 0 ? 1 : 0;  // BootNext holds one number
  }

  OPTION_NUMBER_SET Taken;
  if (!Taken) {
    return EFI_OUT_OF_RESOURCES;
  }
  Taken.Add(Order);
  Taken.Add(BootNext);
  return Taken.LowestFree(Number) ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS AppendOptionNumber(const CHAR16 *OrderName, UINT16 Number) {
  if (OrderName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Only an absent list starts empty; rewriting after a failed read would
  // lose the numbers already there.
  OPTION_NUMBER_LIST Order;
  EFI_STATUS Status = ReadOptionNumberListOrEmpty(OrderName, &Order);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Order.Find(Number) >= 0) {
    return EFI_ALREADY_STARTED;
  }
  PoolPtr<UINT16> Grown(static_cast<UINT16 *>(AllocatePool((Order.Count + 1) * sizeof(UINT16))));
  if (!Grown) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Order.Count != 0) {
    CopyMem(Grown.Get(), Order.Numbers.Get(), Order.Count * sizeof(UINT16));
  }
  Grown[Order.Count] = Number;
  return WriteOptionNumbers(OrderName, Grown.Get(), Order.Count + 1);
}

EFI_STATUS RemoveOptionNumber(const CHAR16 *OrderName, UINT16 Number) {
  if (OrderName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  OPTION_NUMBER_LIST Order;
  EFI_STATUS Status = ReadOptionNumberList(OrderName, &Order);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  INTN Found = Order.Find(Number);
  if (Found < 0) {
    return EFI_NOT_FOUND;
  }
  auto Index = static_cast<UINTN>(Found);
  CopyMem(&Order.Numbers[Index], &Order.Numbers[Index + 1], (Order.Count - Index - 1) * sizeof(UINT16));
  Status = WriteOptionNumbers(OrderName, Order.Numbers.Get(), Order.Count - 1);

  // The platform's list names options by number too, whichever order
  // variable lost it.
  RemoveFromPlatformBootOrder(PLATFORM_UEFI_BOOT_ORDER_NAME, Number);
  return Status;
}

EFI_STATUS RemoveFromOptionOrder(UINTN Number, INT32 Kind) {
  if (Number >= BOOT_ENTRY_NUMBER_NONE) {
    return EFI_INVALID_PARAMETER;
  }
  return RemoveOptionNumber(OrderNameOfKind(Kind), static_cast<UINT16>(Number));
}

EFI_STATUS AddBootEntry(BOOT_ENTRY *Entry) {
  if (Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *OrderName = OrderNameOfKind(Entry->Kind);
  if (Entry->Number == BOOT_ENTRY_NUMBER_NONE) {
    UINT16 Number = 0;
    EFI_STATUS Status = AllocateOptionNumber(OrderName, &Number);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Entry->Number = Number;
  }
  if (Entry->Number >= BOOT_ENTRY_NUMBER_NONE) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = AppendOptionNumber(OrderName, static_cast<UINT16>(Entry->Number));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = WriteBootEntry(Entry);
  if (EFI_ERROR(Status) && (Entry->Kind == BOOT_ENTRY_KIND_BOOT || Entry->Kind == BOOT_ENTRY_KIND_DRIVER)) {
    RemoveFromOptionOrder(Entry->Number, Entry->Kind);
  }
  return Status;
}

// Shrinks the loaded array to its Loaded elements; null when none loaded.
static BOOT_ENTRY *ShrinkEntryArray(BOOT_ENTRY *Array, UINTN Allocated, UINTN Loaded) {
  if (Loaded == 0) {
    FreePool(Array);
    return nullptr;
  }
  if (Loaded == Allocated) {
    return Array;
  }
  VOID *Shrunk = ReallocatePool(Allocated * sizeof(BOOT_ENTRY), Loaded * sizeof(BOOT_ENTRY), Array);
  // A failed shrink keeps the larger block, which is just as good.
  return Shrunk != nullptr ? static_cast<BOOT_ENTRY *>(Shrunk) : Array;
}

BOOT_ENTRY *LoadBootOptions(UINTN *Count) {
  *Count = 0;
  OPTION_NUMBER_LIST BootNext;
  OPTION_NUMBER_LIST Order;
  ReadOptionNumberList(BOOT_NEXT_NAME, &BootNext);
  ReadOptionNumberList(BOOT_ORDER_NAME, &Order);
  BOOLEAN HasBootNext = BootNext.Count > 0;
  UINTN Candidates = Order.Count + (HasBootNext ? 1 : 0);
  if (Candidates == 0) {
    return nullptr;
  }
  auto *Array = static_cast<BOOT_ENTRY *>(AllocateZeroPool(Candidates * sizeof(BOOT_ENTRY)));
  if (Array == nullptr) {
    return nullptr;
  }

  UINTN Loaded = 0;
  for (UINTN Index = 0; Index < Candidates; Index++) {
    UINT16 Number = HasBootNext ? (Index == 0 ? BootNext.Numbers[0] : Order.Numbers[Index - 1]) : Order.Numbers[Index];
    UINTN Mark = gOutOfResourcesCount;
    EFI_STATUS Status = ReadBootOptionByNumber(Number, &Array[Loaded]);
    if (EFI_ERROR(Status)) {
      // A broken option leaves BootOrder; one that could not be read for
      // lack of memory (whatever status the failed step gave) or for a
      // failing store stays. Either way its slot takes the next one.
      if (!OptionReadWasInconclusive(Status) && !OutOfResourcesSince(Mark)) {
        RemoveOptionNumber(BOOT_ORDER_NAME, Number);
      }
      continue;
    }
    if (HasBootNext && Array[Loaded].Number == BootNext.Numbers[0]) {
      Array[Loaded].BootNextMark = TRUE;
    }
    Loaded++;
  }
  *Count = Loaded;
  return ShrinkEntryArray(Array, Candidates, Loaded);
}

UINTN FindBootEntryNumber(const BOOT_ENTRY *Entry) {
  if (Entry == nullptr) {
    return BOOT_ENTRY_NUMBER_NONE;
  }
  if (Entry->Number < BOOT_ENTRY_NUMBER_NONE) {
    BOOT_ENTRY Stored;
    if (!EFI_ERROR(ReadBootOptionByNumber(Entry->Number, &Stored))) {
      BOOLEAN Same = IsSameLoadOption(Entry, &Stored);
      FreeBootEntry(&Stored);
      if (Same) {
        return Entry->Number;
      }
    }
  }
  UINTN Count = 0;
  BOOT_ENTRY *Options = LoadBootOptions(&Count);
  INTN Found = FindBootEntry(Entry, Options, Count, FALSE);
  UINTN Number = Found >= 0 ? Options[Found].Number : BOOT_ENTRY_NUMBER_NONE;
  FreeBootEntryArray(Options, Count);
  return Number;
}

EFI_STATUS RemoveEntryAt(BOOT_ENTRY *Array, UINTN Count, UINTN Index) {
  if (Array == nullptr || Index >= Count) {
    return EFI_INVALID_PARAMETER;
  }
  FreeBootEntry(&Array[Index]);
  CopyMem(&Array[Index], &Array[Index + 1], (Count - Index - 1) * sizeof(BOOT_ENTRY));
  // The old last slot is now a copy of the new last one: clear it so that
  // freeing with the old count cannot free a block twice.
  ZeroMem(&Array[Count - 1], sizeof(BOOT_ENTRY));
  return EFI_SUCCESS;
}

EFI_STATUS BackupBootOption(UINTN Source, UINTN Backup) {
  CHAR16 SourceName[LOAD_OPTION_NAME_LENGTH];
  FormatLoadOptionName(SourceName, BOOT_ENTRY_KIND_BOOT, Source);
  CHAR16 BackupName[LOAD_OPTION_NAME_LENGTH];
  FormatBackupName(BackupName, Backup);
  return CopyOptionImage(SourceName, &gEfiGlobalVariableGuid, BackupName, &gPlatformVendorGuid);
}

/** @file
  The `BOOT_ENTRY` record: filling it, comparing it with others, growing
  arrays of records and freeing them.
**/
#include "bootmodel/BootEntry.h"


// Fills, compares, frees and grows arrays of records that own three pool blocks: description,
// device path and optional data. Filling copies the caller's data, so the sources stay the
// caller's, and a failed copy releases the others. The comparisons build on each other: the array
// search checks kind, then description, path and optional data, then attributes if asked. Freeing
// leaves the pointers in the record as they were, so code that keeps a record must clear them.
EFI_STATUS InitializeBootEntry(BOOT_ENTRY *Entry, UINTN Number, INT32 Kind, UINT32 Attributes,
                               const CHAR16 *Description, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                               const UINT8 *OptionalData, UINT32 OptionalDataLength, const VOID *Trailer) {
  if (Entry == nullptr || Description == nullptr || DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Pointer and length must be both present or both absent: a null pointer with length 16 is
  // rejected, null with 0 passes.
  if ((OptionalData == nullptr) != (OptionalDataLength == 0)) {
    return EFI_INVALID_PARAMETER;
  }

  // Whatever the record pointed to before is overwritten without being freed, so a record in use
  // must be released first.
  ZeroMem(Entry, sizeof(*Entry));
  Entry->Number = Number;
  Entry->Kind = Kind;
  Entry->Attributes = Attributes;
  // StrSize counts bytes including the terminator: "AB" copies 6 bytes.
  Entry->Description = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Description), Description));
  // A malformed path has no size and is not copied; that alone is no error.
  BOOLEAN PathValid = GetDevicePathSize(DevicePath) != 0;
  Entry->DevicePath = PathValid ? DuplicateDevicePath(DevicePath) : nullptr;
  if (OptionalData != nullptr) {
    Entry->OptionalData = static_cast<UINT8 *>(AllocateCopyPool(OptionalDataLength, OptionalData));
    Entry->OptionalDataLength = OptionalDataLength;
  }
  // A record missing a part for lack of memory would lose that part when it
  // is written back: hand out all of it or nothing.
  if (Entry->Description == nullptr || (PathValid && Entry->DevicePath == nullptr) ||
      (OptionalData != nullptr && Entry->OptionalData == nullptr)) {
    // The pointers are cleared after the free because an owner may free the record again; number,
    // kind and attributes stay set.
    FreeBootEntry(Entry);
    Entry->Description = nullptr;
    Entry->DevicePath = nullptr;
    Entry->OptionalData = nullptr;
    Entry->OptionalDataLength = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  if (Trailer != nullptr) {
    const auto *Bytes = static_cast<const UINT8 *>(Trailer);
    // The trailer follows data of varying length, so its words may lie at an odd address and are
    // read unaligned.
    Entry->PlatformFlags = ReadUnaligned32(Bytes + offsetof(BOOT_ENTRY_TRAILER, PlatformFlags));
    Entry->Signature = ReadUnaligned32(Bytes + offsetof(BOOT_ENTRY_TRAILER, Signature));
  }
  Entry->Signature = BOOT_ENTRY_SIGNATURE;
  return EFI_SUCCESS;
}

BOOLEAN SameDescription(const CHAR16 *First, const CHAR16 *Second) {
  if (First == nullptr || Second == nullptr) {
    return First == Second;
  }
  return StrCmp(First, Second) == 0;
}

// Candidate's path matches Expected's over the size of Expected's path. A
// candidate path shorter than that cannot match and is not read beyond its
// own end.
static BOOLEAN SameDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Expected, const EFI_DEVICE_PATH_PROTOCOL *Candidate) {
  if (Expected == Candidate) {
    return TRUE;
  }
  UINTN Size = GetDevicePathSize(Expected);
  // An expected path without a size puts no condition on the candidate; description and optional
  // data then decide alone.
  if (Size == 0) {
    return TRUE;
  }
  if (GetDevicePathSize(Candidate) < Size) {
    return FALSE;
  }
  return CompareMem(Expected, Candidate, Size) == 0;
}

static BOOLEAN SameOptionalData(const BOOT_ENTRY *First, const BOOT_ENTRY *Second) {
  if (First->OptionalDataLength != Second->OptionalDataLength) {
    return FALSE;
  }
  if (First->OptionalDataLength == 0) {
    return TRUE;
  }
  // Equal non-zero lengths do not prove that both blocks exist, and CompareMem must not be given a
  // null one.
  if (First->OptionalData == nullptr || Second->OptionalData == nullptr) {
    return First->OptionalData == Second->OptionalData;
  }
  return CompareMem(First->OptionalData, Second->OptionalData, First->OptionalDataLength) == 0;
}

// Argument order matters: the path comparison takes its size from Expected.
BOOLEAN IsSameLoadOption(const BOOT_ENTRY *Expected, const BOOT_ENTRY *Candidate) {
  return SameDescription(Expected->Description, Candidate->Description) &&
         SameDevicePath(Expected->DevicePath, Candidate->DevicePath) && SameOptionalData(Expected, Candidate);
}

// With duplicates the lowest index wins, but an element rejected for its attributes does not end
// the search.
INTN FindBootEntry(const BOOT_ENTRY *Entry, const BOOT_ENTRY *Array, UINTN Count, BOOLEAN MatchAttributes) {
  if (Entry == nullptr || Array == nullptr) {
    return -1;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    const BOOT_ENTRY &Element = Array[Index];
    if (Element.Kind != Entry->Kind || !IsSameLoadOption(Entry, &Element)) {
      continue;
    }
    if (MatchAttributes && Element.Attributes != Entry->Attributes) {
      continue;
    }
    return static_cast<INTN>(Index);
  }
  return -1;
}

EFI_STATUS FreeBootEntry(BOOT_ENTRY *Entry) {
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  FreePool(Entry->Description);
  FreePool(Entry->DevicePath);
  FreePool(Entry->OptionalData);
  return EFI_SUCCESS;
}

// The elements go first, since their pointers are stored in the array block itself.
EFI_STATUS FreeBootEntryArray(BOOT_ENTRY *Array, UINTN Count) {
  if (Array == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeBootEntry(&Array[Index]);
  }
  FreePool(Array);
  return EFI_SUCCESS;
}

EFI_STATUS AppendBootEntrySlot(BOOT_ENTRY **Array, UINTN *Count) {
  UINTN OldSize = *Count * sizeof(BOOT_ENTRY);
  auto *Grown = static_cast<BOOT_ENTRY *>(ReallocatePool(OldSize, OldSize + sizeof(BOOT_ENTRY), *Array));
  if (Grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // With a count of 3, the block grows to 4 elements and index 3 is cleared. Pointers into the old
  // block are invalid from here on.
  ZeroMem(&Grown[*Count], sizeof(BOOT_ENTRY));
  *Array = Grown;
  *Count += 1;
  return EFI_SUCCESS;
}

// While Loaded is FALSE the destructor frees nothing, so whoever fills Entry must set it.
BOOT_ENTRY_OWNER::BOOT_ENTRY_OWNER() : Entry{}, Loaded(FALSE) {}

/** @file
  The in-memory boot option, `BOOT_ENTRY`, and its load-option codec: how a
  record is filled, written as a `Boot####`/`Driver####` variable (a UEFI
  load option followed by the platform's 8-byte trailer), validated, read
  back, compared and freed.

  Stored image of a load option (little-endian, packed, nothing aligned):

    offset 0   UINT32  Attributes
    offset 4   UINT16  FilePathListLength (device path list, end node included)
    offset 6   CHAR16  Description[n + 1], NUL-terminated
    next       FilePathListLength bytes of device path list
    next       optional data
    last 8     trailer: UINT32 PlatformFlags, UINT32 Signature

  Other firmware writes options without the trailer; it is recognised by the
  signature in the last four bytes.
**/
#pragma once

#include "platform/Uefi.h"

// Number of an entry that has no `Boot####` variable yet: outside the 16-bit
// range on purpose, since 0xFFFF is a valid option number.
constexpr UINTN BOOT_ENTRY_NUMBER_NONE = 0x10000;

constexpr INT32 BOOT_ENTRY_KIND_BOOT = 0;    // Boot####
constexpr INT32 BOOT_ENTRY_KIND_DRIVER = 1;  // Driver####

// Fixed value of the trailer's second word ("ISVQ" as bytes in the image).
constexpr UINT32 BOOT_ENTRY_SIGNATURE = 0x51565349;

// Load option attributes.
constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
constexpr UINT32 LOAD_OPTION_FORCE_RECONNECT = 0x00000002;
constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;
constexpr UINT32 LOAD_OPTION_CATEGORY = 0x00001F00;
constexpr UINT32 LOAD_OPTION_CATEGORY_BOOT = 0x00000000;
constexpr UINT32 LOAD_OPTION_CATEGORY_APP = 0x00000100;

// Platform flags carried in the trailer. Bits 0, 1 and 27 are written by
// other firmware components and only kept here.
constexpr UINT32 BOOT_FLAG_MANAGED = 0x00000001;
constexpr UINT32 BOOT_FLAG_PINNED = 0x00000002;
constexpr UINT32 BOOT_FLAG_MERGED = 0x00000004;
constexpr UINT32 BOOT_FLAG_DEVICE_CLASS_MASK = 0x000007F8;
constexpr UINT32 BOOT_DEVICE_CLASS_REMOVABLE = 0x00000008;
constexpr UINT32 BOOT_DEVICE_CLASS_FIXED = 0x00000010;
constexpr UINT32 BOOT_FLAG_BLOCKED = 0x08000000;

// Attributes of every variable the driver writes itself.
constexpr UINT32 BOOT_VARIABLE_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The trailer as stored: two little-endian words after the optional data.
#pragma pack(push, 1)
struct BOOT_ENTRY_TRAILER {
  UINT32 PlatformFlags;
  UINT32 Signature;
};
#pragma pack(pop)
static_assert(sizeof(BOOT_ENTRY_TRAILER) == 8);

// Offsets in the stored image.
constexpr UINTN LOAD_OPTION_FILE_PATH_LENGTH_OFFSET = 4;
constexpr UINTN LOAD_OPTION_DESCRIPTION_OFFSET = 6;

struct BOOT_ENTRY {
  UINTN Number;  // 0..0xFFFF, or BOOT_ENTRY_NUMBER_NONE
  INT32 Kind;    // BOOT_ENTRY_KIND_*
  UINT32 Attributes;
  CHAR16 *Description;                   // owned
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;  // owned
  UINT8 *OptionalData;                   // owned, null when there is none
  UINT32 OptionalDataLength;             // 0 exactly when OptionalData is null
  // PlatformFlags and Signature are the image of the trailer.
  UINT32 PlatformFlags;
  UINT32 Signature;
  BOOLEAN BootNextMark;   // the option that BootNext names
  EFI_STATUS BootStatus;  // result of the last boot attempt
  CHAR16 *BootExitData;   // StartImage's exit data; freed by whoever boots
  UINTN BootExitDataSize;
};
static_assert(offsetof(BOOT_ENTRY, Signature) == offsetof(BOOT_ENTRY, PlatformFlags) + 4);

// Fills Entry (zeroed first) with copies of Description, DevicePath and the
// optional data, and the trailer's 8 bytes when Trailer is given; Signature
// always ends up BOOT_ENTRY_SIGNATURE. A malformed device path is not copied
// (DevicePath stays null).
// EFI_INVALID_PARAMETER: null Description or DevicePath, or optional data and
// its length disagree (one given without the other).
// EFI_OUT_OF_RESOURCES: a copy could not be allocated; the entry then holds
// no copies at all, so that no caller writes back a record missing a part.
EFI_STATUS InitializeBootEntry(BOOT_ENTRY *Entry, UINTN Number, INT32 Kind, UINT32 Attributes,
                               const CHAR16 *Description, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                               const UINT8 *OptionalData, UINT32 OptionalDataLength, const VOID *Trailer);

// Writes the entry as "Boot%04x" (Kind 0) or "Driver%04x" (Kind 1) under the
// EFI global variable GUID, always with the trailer; stores the fixed value in
// Entry->Signature first. Returns SetVariable's status, or
// EFI_INVALID_PARAMETER (nothing written) for a missing or malformed device
// path, a path longer than 0xFFFF bytes, optional data missing for its
// length, Kind 2 or more, or no number assigned (above 0xFFFF);
// EFI_OUT_OF_RESOURCES when the image cannot be built.
EFI_STATUS WriteBootEntry(BOOT_ENTRY *Entry);

// Reads the load option VariableName/VendorGuid into Entry. Kind and Number
// come from the name ("Boot####" or "Driver####", upper-case digits only).
// EFI_NOT_FOUND: absent; EFI_INVALID_PARAMETER: null GUID or entry, or an
// image that is not a valid load option (Entry untouched);
// EFI_OUT_OF_RESOURCES or EFI_DEVICE_ERROR: no memory to read it, or the
// store failed to read it, which says nothing about the option itself.
EFI_STATUS ReadBootEntry(const CHAR16 *VariableName, BOOT_ENTRY *Entry, const EFI_GUID *VendorGuid);

// TRUE for a failed read of an option that says nothing about the option
// (no memory for the copy, or a store that failed to read): the option
// must be kept as it is, never taken for absent or broken.
inline BOOLEAN OptionReadWasInconclusive(EFI_STATUS Status) {
  return Status == EFI_OUT_OF_RESOURCES || Status == EFI_DEVICE_ERROR;
}

// TRUE when Size bytes at Data form a load option whose description ends
// within the data and whose device path list holds a well-formed path that
// ends within FilePathListLength. Reads nothing beyond Size.
BOOLEAN IsValidLoadOption(const VOID *Data, UINTN Size);

// Index of the first element of Array equal to Entry: same kind, description,
// device path (over the size of Entry's path) and optional data, and the same
// attributes when MatchAttributes is TRUE; -1 when there is none.
INTN FindBootEntry(const BOOT_ENTRY *Entry, const BOOT_ENTRY *Array, UINTN Count, BOOLEAN MatchAttributes);

// TRUE when both descriptions are the same string. A description is null
// only when its copy failed to allocate; a null description equals only
// another null one.
BOOLEAN SameDescription(const CHAR16 *First, const CHAR16 *Second);

// TRUE when the two entries describe the same load option: description,
// device path over the size of Expected's path, and optional data.
BOOLEAN IsSameLoadOption(const BOOT_ENTRY *Expected, const BOOT_ENTRY *Candidate);

// Frees the description, device path and optional data (not BootExitData).
// EFI_NOT_FOUND for a null entry.
EFI_STATUS FreeBootEntry(BOOT_ENTRY *Entry);
// FreeBootEntry on each element, then the array. EFI_NOT_FOUND for null.
EFI_STATUS FreeBootEntryArray(BOOT_ENTRY *Array, UINTN Count);

// An array of entries with its count, freed as a whole.
struct BOOT_ENTRY_ARRAY {
  BOOT_ENTRY_ARRAY() = default;
  BOOT_ENTRY_ARRAY(const BOOT_ENTRY_ARRAY &) = delete;
  BOOT_ENTRY_ARRAY &operator=(const BOOT_ENTRY_ARRAY &) = delete;
  ~BOOT_ENTRY_ARRAY() {
    if (Entries != nullptr) {
      FreeBootEntryArray(Entries, Count);
    }
  }
  BOOT_ENTRY *Entries = nullptr;
  UINTN Count = 0;
};

// One entry read for a decision, freed with its owner unless it was
// moved into an array slot.
class BOOT_ENTRY_OWNER {
 public:
  // Starts empty: a zeroed entry, not loaded. Out of line: the many owners
  // share one copy of the clearing.
  BOOT_ENTRY_OWNER();
  BOOT_ENTRY_OWNER(const BOOT_ENTRY_OWNER &) = delete;
  BOOT_ENTRY_OWNER &operator=(const BOOT_ENTRY_OWNER &) = delete;
  ~BOOT_ENTRY_OWNER() {
    if (Loaded) {
      FreeBootEntry(&Entry);
    }
  }
  // Hands the entry's strings and paths over to Slot.
  VOID MoveTo(BOOT_ENTRY *Slot) {
    *Slot = Entry;
    Loaded = FALSE;
  }
  BOOT_ENTRY Entry;
  BOOLEAN Loaded;
};

// Grows a pool array of entries by one zero-filled element; on success
// *Array is the new block and *Count one more. EFI_OUT_OF_RESOURCES leaves
// both unchanged.
EFI_STATUS AppendBootEntrySlot(BOOT_ENTRY **Array, UINTN *Count);

// ReadBootEntry of "Boot%04x" (the low 16 bits of Number) under the EFI
// global variable GUID.
EFI_STATUS ReadBootOptionByNumber(UINTN Number, BOOT_ENTRY *Entry);

// Variable name of a load option: "Boot%04x" for Kind 0, "Driver%04x"
// otherwise, from the low 16 bits of Number (upper-case digits).
constexpr UINTN LOAD_OPTION_NAME_LENGTH = 16;
VOID FormatLoadOptionName(CHAR16 (&Name)[LOAD_OPTION_NAME_LENGTH], INT32 Kind, UINTN Number);

// Prefix followed by Number in Digits upper-case hexadecimal digits: the
// one form of the option variables' names (options and their backups).
VOID FormatNumberedName(CHAR16 (&Name)[LOAD_OPTION_NAME_LENGTH], const CHAR16 *Prefix, UINT32 Number, UINTN Digits);

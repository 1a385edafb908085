/** @file
  Base types of the UEFI specification: fixed-width integers, the calling
  convention, GUIDs, status codes, handles, events and task priority levels.

  Written from the layouts of the public UEFI specification. Only the
  compiler's own freestanding headers are used, so the same definitions serve
  the PE32+ build and the host build against the simulator.
**/
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every function that firmware or a peer calls through a table is called with
// the Microsoft x64 convention, in the target and the host build alike.
#define EFIAPI __attribute__((ms_abi))

// One byte wide, unlike a promise of 0 or 1: firmware may hand back another nonzero value, so test
// for nonzero rather than comparing with TRUE.
typedef uint8_t BOOLEAN;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
// INTN and UINTN follow the pointer width, 64 bits on x64, so sizes and table slots match the
// firmware's.
typedef intptr_t INTN;
typedef uintptr_t UINTN;
typedef char CHAR8;
// A distinct 16-bit type, so text literals need the u prefix; wchar_t may be 32 bits wide on a
// host build.
typedef char16_t CHAR16;
typedef void VOID;

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

// The first three fields are integers stored in native byte order, while Data4 is a plain byte
// sequence. On x64 a Data1 of 0x8BE4DF61 therefore lies in memory as 61 DF E4 8B.
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// Compares field by field instead of through a memory compare, which keeps it usable in constant
// expressions.
constexpr bool operator==(const EFI_GUID &A, const EFI_GUID &B) {
  if (A.Data1 != B.Data1 || A.Data2 != B.Data2 || A.Data3 != B.Data3) {
    return false;
  }
  for (int Index = 0; Index < 8; Index++) {
    if (A.Data4[Index] != B.Data4[Index]) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Status codes. Errors have the top bit of a UINTN set; warnings do not.
// ---------------------------------------------------------------------------
constexpr EFI_STATUS EFI_ERROR_BIT = static_cast<EFI_STATUS>(1) << (sizeof(EFI_STATUS) * 8 - 1);
// With a 64-bit UINTN, EncodeError(14) gives 0x800000000000000E. The error bit moves with the
// width of EFI_STATUS, so compare against the named constants, not literals.
constexpr EFI_STATUS EncodeError(UINTN Code) { return EFI_ERROR_BIT | Code; }

constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = EncodeError(1);
constexpr EFI_STATUS EFI_INVALID_PARAMETER = EncodeError(2);
constexpr EFI_STATUS EFI_UNSUPPORTED = EncodeError(3);
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EncodeError(4);
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EncodeError(5);
constexpr EFI_STATUS EFI_NOT_READY = EncodeError(6);
constexpr EFI_STATUS EFI_DEVICE_ERROR = EncodeError(7);
constexpr EFI_STATUS EFI_WRITE_PROTECTED = EncodeError(8);
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EncodeError(9);
constexpr EFI_STATUS EFI_VOLUME_CORRUPTED = EncodeError(10);
constexpr EFI_STATUS EFI_VOLUME_FULL = EncodeError(11);
constexpr EFI_STATUS EFI_NO_MEDIA = EncodeError(12);
constexpr EFI_STATUS EFI_MEDIA_CHANGED = EncodeError(13);
constexpr EFI_STATUS EFI_NOT_FOUND = EncodeError(14);
constexpr EFI_STATUS EFI_ACCESS_DENIED = EncodeError(15);
constexpr EFI_STATUS EFI_NO_RESPONSE = EncodeError(16);
constexpr EFI_STATUS EFI_NO_MAPPING = EncodeError(17);
constexpr EFI_STATUS EFI_TIMEOUT = EncodeError(18);
constexpr EFI_STATUS EFI_NOT_STARTED = EncodeError(19);
constexpr EFI_STATUS EFI_ALREADY_STARTED = EncodeError(20);
constexpr EFI_STATUS EFI_ABORTED = EncodeError(21);
constexpr EFI_STATUS EFI_ICMP_ERROR = EncodeError(22);
constexpr EFI_STATUS EFI_TFTP_ERROR = EncodeError(23);
constexpr EFI_STATUS EFI_PROTOCOL_ERROR = EncodeError(24);
constexpr EFI_STATUS EFI_INCOMPATIBLE_VERSION = EncodeError(25);
constexpr EFI_STATUS EFI_SECURITY_VIOLATION = EncodeError(26);
constexpr EFI_STATUS EFI_CRC_ERROR = EncodeError(27);
constexpr EFI_STATUS EFI_END_OF_MEDIA = EncodeError(28);
// The numbering jumps from 28 to 31 here; the codes are fixed by the firmware interface and must
// not be closed up.
constexpr EFI_STATUS EFI_END_OF_FILE = EncodeError(31);
constexpr EFI_STATUS EFI_INVALID_LANGUAGE = EncodeError(32);
constexpr EFI_STATUS EFI_COMPROMISED_DATA = EncodeError(33);

// Warnings reuse the small numbers of the errors: 4 here is a warning, while EncodeError(4) is
// EFI_BAD_BUFFER_SIZE. The top bit alone tells them apart.
constexpr EFI_STATUS EFI_WARN_UNKNOWN_GLYPH = 1;
constexpr EFI_STATUS EFI_WARN_DELETE_FAILURE = 2;
constexpr EFI_STATUS EFI_WARN_WRITE_FAILURE = 3;
constexpr EFI_STATUS EFI_WARN_BUFFER_TOO_SMALL = 4;

// Warnings count as success here, so a caller that cares about, say, truncated data must compare
// the status itself.
constexpr bool EFI_ERROR(EFI_STATUS Status) { return (Status & EFI_ERROR_BIT) != 0; }

// ---------------------------------------------------------------------------
// Task priority levels.
// ---------------------------------------------------------------------------
constexpr EFI_TPL TPL_APPLICATION = 4;
// Code at a higher level interrupts code at a lower one, so data shared with a notification needs
// the TPL raised to at least that notification's level.
constexpr EFI_TPL TPL_CALLBACK = 8;
constexpr EFI_TPL TPL_NOTIFY = 16;
constexpr EFI_TPL TPL_HIGH_LEVEL = 31;

// ---------------------------------------------------------------------------
// Memory types and allocation kinds.
// ---------------------------------------------------------------------------
enum EFI_MEMORY_TYPE : UINT32 {
  // Values come from position, starting at 0, and are exchanged with the firmware. Inserting or
  // reordering an entry would shift those after it; EfiMaxMemoryType ends up as 16.
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiUnacceptedMemoryType,
  EfiMaxMemoryType
};

enum EFI_ALLOCATE_TYPE : UINT32 { AllocateAnyPages, AllocateMaxAddress, AllocateAddress, MaxAllocateType };

// Four bytes of padding follow Type, putting PhysicalStart at offset 8. Walk a memory map by the
// DescriptorSize that GetMemoryMap returns, not by sizeof, because firmware may use larger
// entries.
struct EFI_MEMORY_DESCRIPTOR {
  UINT32 Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  // Counted in 4 KiB pages whatever the processor's mapping uses: 3 means 12288 bytes.
  UINT64 NumberOfPages;
  UINT64 Attribute;
};

struct EFI_TIME {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  UINT8 Pad1;
  UINT32 Nanosecond;
  // Signed offset from UTC in minutes, with 2047 meaning that no zone is specified.
  INT16 TimeZone;
  UINT8 Daylight;
  UINT8 Pad2;
};
// The explicit pad bytes bring the fields to 16 bytes; the check catches a changed field width
// before firmware writes into a wrongly sized buffer.
static_assert(sizeof(EFI_TIME) == 16);

struct EFI_TIME_CAPABILITIES {
  UINT32 Resolution;
  UINT32 Accuracy;
  BOOLEAN SetsToZero;
};

struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  // Computed over HeaderSize bytes with this field taken as 0, so whoever changes a table entry
  // has to recompute it.
  UINT32 CRC32;
  UINT32 Reserved;
};
// 8 + 4 * 4 bytes; the pointers that follow in the service tables start at offset 24 with no
// padding.
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

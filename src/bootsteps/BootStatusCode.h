/** @file
  Status codes of a boot: the progress and error codes the boot flow
  reports under the driver's own caller ID, and the report of a variable
  write that failed, with its VARIABLE_WRITE_FAILURE record.

  VARIABLE_WRITE_FAILURE (status-code listeners read it, so its layout is
  fixed; little-endian, packed):

    offset  0  EFI_GUID  vendor GUID of the variable
    offset 16  UINT64    name size in bytes, terminating null included
    offset 24  UINT64    data size in bytes
    offset 32  UINT64    the EFI_STATUS SetVariable returned
    offset 40  UINT32    attributes passed to SetVariable
    offset 44  UINT32    reserved
    offset 48            the name (UTF-16 with its null), then the data

  It travels behind the standard 20-byte status-code data header whose
  type is gVariableWriteFailureDataGuid.
**/
#pragma once

#include "platform/Uefi.h"

// DXE boot-service driver class and its operations.
constexpr EFI_STATUS_CODE_VALUE BOOT_CODE_READY_TO_BOOT = 0x03051001;
constexpr EFI_STATUS_CODE_VALUE BOOT_CODE_LOAD_ERROR = 0x03051002;
constexpr EFI_STATUS_CODE_VALUE BOOT_CODE_START_ERROR = 0x03051003;
constexpr EFI_STATUS_CODE_VALUE BOOT_CODE_OS_LOADER_LOAD = 0x03058000;
constexpr EFI_STATUS_CODE_VALUE BOOT_CODE_OS_LOADER_START = 0x03058001;
constexpr EFI_STATUS_CODE_VALUE BOOT_CODE_VARIABLE_WRITE_FAILED = 0x03058002;

constexpr EFI_STATUS_CODE_TYPE BOOT_CODE_MINOR_ERROR = EFI_ERROR_CODE | EFI_ERROR_MINOR;

// F6EE6DBB-D67F-4EA0-8B96-6A71B19D84AD
inline constexpr EFI_GUID gVariableWriteFailureDataGuid = {
    0xF6EE6DBB, 0xD67F, 0x4EA0, {0x8B, 0x96, 0x6A, 0x71, 0xB1, 0x9D, 0x84, 0xAD}};

#pragma pack(push, 1)
struct VARIABLE_WRITE_FAILURE {
  EFI_GUID VendorGuid;
  UINT64 NameSize;
  UINT64 DataSize;
  UINT64 SetVariableStatus;
  UINT32 Attributes;
  UINT32 Reserved;
  // Name, then data.
};
#pragma pack(pop)
static_assert(sizeof(VARIABLE_WRITE_FAILURE) == 48);

// Without pool (above TPL_NOTIFY) the record is built in a local buffer of
// this size, header included.
constexpr UINTN VARIABLE_WRITE_REPORT_LOCAL_SIZE = 512;

// Reports a progress (type low byte 1) or error (2) code with instance 0 and
// the driver's GUID as caller; Data is a status-code data header with its
// payload, or null. EFI_UNSUPPORTED for another type or when the status
// code protocol cannot be found; else the protocol's status.
EFI_STATUS ReportBootStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                const EFI_STATUS_CODE_DATA *Data);

// Reports error 0x03058002 with Record (a VARIABLE_WRITE_FAILURE and its
// name and data, Size bytes) behind a status-code data header. Pool is used
// at TPL_NOTIFY or below, a 512-byte local buffer above it (or when pool
// runs out). EFI_OUT_OF_RESOURCES when the record does not fit there;
// EFI_UNSUPPORTED without boot services; else the report's status.
EFI_STATUS ReportVariableWriteError(const VOID *Record, UINTN Size);

// SetVariable, and on failure a report of it (ReportVariableWriteError).
// Returns SetVariable's status.
EFI_STATUS SetVariableAndReport(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                                const VOID *Data);

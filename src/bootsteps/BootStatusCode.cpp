/** @file
  Status-code reporting for the boot flow and the report of failed
  variable writes.
**/
#include "bootsteps/BootStatusCode.h"

#include "core/DriverGuids.h"
#include "core/DriverState.h"


// The status code protocol, located at first use; a failed lookup is tried
// again next time.
static EFI_STATUS_CODE_PROTOCOL *StatusCodeProtocol() {
  if (gDriverState.StatusCode == nullptr && gBS != nullptr && gBS->LocateProtocol != nullptr) {
    LocateProtocol(&gDriverState.StatusCode);
  }
  return gDriverState.StatusCode;
}

EFI_STATUS ReportBootStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                const EFI_STATUS_CODE_DATA *Data) {
  EFI_STATUS_CODE_TYPE Kind = Type & EFI_STATUS_CODE_TYPE_MASK;
  if (Kind != EFI_PROGRESS_CODE && Kind != EFI_ERROR_CODE) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS_CODE_PROTOCOL *StatusCode = StatusCodeProtocol();
  if (StatusCode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return StatusCode->ReportStatusCode(Type, Value, 0, &gManageabilityDriverGuid, Data);
}

// The TPL the caller runs at: raising to the top returns it.
static EFI_TPL CurrentTpl() {
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Tpl);
  return Tpl;
}

EFI_STATUS ReportVariableWriteError(const VOID *Record, UINTN Size) {
  if (gBS == nullptr || gBS->AllocatePool == nullptr || gBS->FreePool == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The header's Size field is 16 bits wide: a longer record could only be
  // announced with a wrong size.
  constexpr UINTN HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  if (Size > 0xFFFF - HeaderSize) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // Pool may not be allocated above TPL_NOTIFY.
  PoolPtr<UINT8> Pool;
  if (CurrentTpl() <= TPL_NOTIFY) {
    Pool.Reset(static_cast<UINT8 *>(AllocatePool(Size + HeaderSize)));
  }
  alignas(8) UINT8 Local[VARIABLE_WRITE_REPORT_LOCAL_SIZE];
  UINT8 *Buffer = Pool.Get();
  if (Buffer == nullptr) {
    if (Size > sizeof(Local) - HeaderSize) {
      return EFI_OUT_OF_RESOURCES;
    }
    Buffer = Local;
  }
  auto *Header = reinterpret_cast<EFI_STATUS_CODE_DATA *>(Buffer);
  Header->HeaderSize = static_cast<UINT16>(HeaderSize);
  Header->Size = static_cast<UINT16>(Size);
  Header->Type = gVariableWriteFailureDataGuid;
  CopyMem(Buffer + HeaderSize, Record, Size);
  return ReportBootStatusCode(EFI_ERROR_CODE, BOOT_CODE_VARIABLE_WRITE_FAILED, Header);
}

EFI_STATUS SetVariableAndReport(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                                const VOID *Data) {
  EFI_STATUS Status = gRT->SetVariable(Name, VendorGuid, Attributes, DataSize, Data);
  if (!EFI_ERROR(Status) || Name == nullptr || VendorGuid == nullptr) {
    return Status;
  }
  // Data the write was refused for lack of is recorded as none.
  UINTN RecordedDataSize = Data == nullptr ? 0 : DataSize;
  UINTN NameSize = StrSize(Name);
  constexpr UINTN Fixed = sizeof(VARIABLE_WRITE_FAILURE);
  constexpr UINTN Largest = static_cast<UINTN>(-1);
  if (NameSize > Largest - Fixed || RecordedDataSize > Largest - Fixed - NameSize) {
    return Status;
  }
  UINTN Size = Fixed + NameSize + RecordedDataSize;
  PoolPtr<UINT8> Record(static_cast<UINT8 *>(AllocatePool(Size)));
  if (!Record) {
    return Status;
  }
  // The reserved word is written as zero, so that a listener sees no stale
  // pool contents.
  auto *Fields = reinterpret_cast<VARIABLE_WRITE_FAILURE *>(Record.Get());
  *Fields = {};
  Fields->VendorGuid = *VendorGuid;
  Fields->NameSize = NameSize;
  Fields->DataSize = RecordedDataSize;
  Fields->SetVariableStatus = Status;
  Fields->Attributes = Attributes;
  CopyMem(Record.Get() + Fixed, Name, NameSize);
  CopyMem(Record.Get() + Fixed + NameSize, Data, RecordedDataSize);
  ReportVariableWriteError(Record.Get(), Size);
  return Status;
}

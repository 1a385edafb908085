/** @file
  Allocating variable read: the size query, then the read into new pool.
**/
#include "VariableLib.h"

#include "Globals.h"
#include "Pool.h"

namespace {

// Zero bytes kept after the data, so that a string variable whose writer
// left out the null still reads as a terminated CHAR16 string.
constexpr UINTN TERMINATOR_SIZE = sizeof(CHAR16);

// The size the variable has now: EFI_BUFFER_TOO_SMALL with the size is the
// answer to a zero-sized read; anything else but success is the failure.
EFI_STATUS QueryVariableSize(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *DataSize) {
  *DataSize = 0;
  const EFI_STATUS Status = gRT->GetVariable(Name, Guid, nullptr, DataSize, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL || !EFI_ERROR(Status)) {
    return EFI_SUCCESS;
  }
  return Status;
}

}  // namespace

EFI_STATUS ReadVariableToPool(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Value, UINTN *Size,
                              UINT32 *Attributes) {
  *Value = nullptr;
  *Size = 0;
  EFI_STATUS Status = EFI_BUFFER_TOO_SMALL;
  // The variable may be rewritten between the two calls (by a notification
  // running in between); a grown variable gets one more try.
  for (UINTN Attempt = 0; Attempt < 2 && Status == EFI_BUFFER_TOO_SMALL; Attempt++) {
    UINTN DataSize = 0;
    Status = QueryVariableSize(Name, Guid, &DataSize);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (DataSize > ~static_cast<UINTN>(0) - TERMINATOR_SIZE) {
      return EFI_OUT_OF_RESOURCES;
    }
    PoolPtr<UINT8> Data(static_cast<UINT8 *>(AllocateZeroPool(DataSize + TERMINATOR_SIZE)));
    if (!Data) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINT32 ReadAttributes = 0;
    Status = gRT->GetVariable(Name, Guid, &ReadAttributes, &DataSize, Data.Get());
    if (!EFI_ERROR(Status)) {
      *Value = Data.Release();
      *Size = DataSize;
      if (Attributes != nullptr) {
        *Attributes = ReadAttributes;
      }
      return EFI_SUCCESS;
    }
  }
  return Status;
}

BOOLEAN ReadVariableByte(const CHAR16 *Name, const EFI_GUID *Guid, UINTN Offset, UINT8 *Value) {
  PoolPtr<UINT8> Data;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariableToPool(Name, Guid, reinterpret_cast<VOID **>(Data.Out()), &Size)) || Size <= Offset) {
    return FALSE;
  }
  *Value = Data[Offset];
  return TRUE;
}

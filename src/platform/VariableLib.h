/** @file
  Allocating variable read.
**/
#pragma once

#include "UefiSystemTable.h"

// Reads a variable into new pool: asks its size, then reads it. On success
// *Value owns the data (extra zero bytes after it are allowed so that a
// string can be read), *Size is its size and *Attributes (optional) its
// attributes. On failure *Value is null, *Size 0, and the status is
// GetVariable's (EFI_NOT_FOUND when absent) or EFI_OUT_OF_RESOURCES.
EFI_STATUS ReadVariableToPool(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Value, UINTN *Size,
                              UINT32 *Attributes = nullptr);

// Byte Offset of the variable as stored now (read whole with
// ReadVariableToPool); FALSE when the variable cannot be read or is not
// longer than Offset.
BOOLEAN ReadVariableByte(const CHAR16 *Name, const EFI_GUID *Guid, UINTN Offset, UINT8 *Value);

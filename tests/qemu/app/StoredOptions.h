/** @file
  Boot options as OVMF's variable store holds them, read by the checks with
  the load option's own layout (attributes, path length, description, path,
  optional data, and the driver's 8-byte trailer when its signature ends the
  image).
**/
#pragma once

#include "platform/Uefi.h"

constexpr UINT32 kSignature = 0x51565349;

// A Boot#### as stored; pointers into Image.
struct OPTION {
  UINT16 Number;
  PoolPtr<UINT8> Image;
  UINTN Size;
  UINT32 Attributes;
  const CHAR16 *Description;
  const EFI_DEVICE_PATH_PROTOCOL *Path;
  UINTN PathSize;
  const UINT8 *OptionalData;
  UINTN OptionalSize;
  BOOLEAN HasTrailer;
  UINT32 Flags;
};

// Reads Boot#### of Number; FALSE when it is absent or cut short.
BOOLEAN ReadOption(UINT16 Number, OPTION *Option);

// BootOrder as read (empty when absent).
struct ORDER {
  PoolPtr<UINT16> Numbers;
  UINTN Count = 0;
};
VOID ReadBootOrder(ORDER *Order);
BOOLEAN Listed(const ORDER &Order, UINT16 Number);

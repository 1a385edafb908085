/** @file
  Memory compare, copy and fill. Copies allow overlapping buffers.
**/
#pragma once

#include "UefiBaseTypes.h"

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length);
VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value);
VOID *ZeroMem(VOID *Buffer, UINTN Length);
// Returns 0 when equal, else the difference of the first differing bytes.
INTN CompareMem(const VOID *First, const VOID *Second, UINTN Length);
BOOLEAN CompareGuid(const EFI_GUID *First, const EFI_GUID *Second);
VOID CopyGuid(EFI_GUID *Destination, const EFI_GUID *Source);

// Unaligned little-endian reads and writes of byte buffers (device path
// nodes, variable images and records laid out by other drivers).
UINT16 ReadUnaligned16(const VOID *Buffer);
UINT32 ReadUnaligned32(const VOID *Buffer);
UINT64 ReadUnaligned64(const VOID *Buffer);
VOID WriteUnaligned16(VOID *Buffer, UINT16 Value);
VOID WriteUnaligned32(VOID *Buffer, UINT32 Value);
VOID WriteUnaligned64(VOID *Buffer, UINT64 Value);

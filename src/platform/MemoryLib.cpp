/** @file
  Memory compare, copy and fill, GUID helpers and unaligned little-endian
  access, as plain byte loops (no C library behind the driver).
**/
#include "MemoryLib.h"

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  auto *To = static_cast<UINT8 *>(Destination);
  const auto *From = static_cast<const UINT8 *>(Source);
  if (To == From || Length == 0) {
    return Destination;
  }
  // Copy backwards only when the destination starts inside the source, so
  // that overlapping moves in either direction keep the source bytes intact.
  const UINTN ToAddress = reinterpret_cast<UINTN>(To);
  const UINTN FromAddress = reinterpret_cast<UINTN>(From);
  if (ToAddress > FromAddress && ToAddress - FromAddress < Length) {
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
    return Destination;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = From[Index];
  }
  return Destination;
}

VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value) {
  auto *To = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = Value;
  }
  return Buffer;
}

VOID *ZeroMem(VOID *Buffer, UINTN Length) { return SetMem(Buffer, Length, 0); }

INTN CompareMem(const VOID *First, const VOID *Second, UINTN Length) {
  const auto *A = static_cast<const UINT8 *>(First);
  const auto *B = static_cast<const UINT8 *>(Second);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return static_cast<INTN>(A[Index]) - static_cast<INTN>(B[Index]);
    }
  }
  return 0;
}

BOOLEAN CompareGuid(const EFI_GUID *First, const EFI_GUID *Second) { return *First == *Second ? TRUE : FALSE; }

VOID CopyGuid(EFI_GUID *Destination, const EFI_GUID *Source) { CopyMem(Destination, Source, sizeof(EFI_GUID)); }

// Little-endian byte by byte: the buffers come from other drivers' layouts
// and may sit at any address.
static UINT64 ReadLittleEndian(const VOID *Buffer, UINTN Bytes) {
  const auto *From = static_cast<const UINT8 *>(Buffer);
  UINT64 Value = 0;
  for (UINTN Index = Bytes; Index > 0; Index--) {
    Value = (Value << 8) | From[Index - 1];
  }
  return Value;
}

static VOID WriteLittleEndian(VOID *Buffer, UINTN Bytes, UINT64 Value) {
  auto *To = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Bytes; Index++) {
    To[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

UINT16 ReadUnaligned16(const VOID *Buffer) { return static_cast<UINT16>(ReadLittleEndian(Buffer, 2)); }
UINT32 ReadUnaligned32(const VOID *Buffer) { return static_cast<UINT32>(ReadLittleEndian(Buffer, 4)); }
UINT64 ReadUnaligned64(const VOID *Buffer) { return ReadLittleEndian(Buffer, 8); }
VOID WriteUnaligned16(VOID *Buffer, UINT16 Value) { WriteLittleEndian(Buffer, 2, Value); }
VOID WriteUnaligned32(VOID *Buffer, UINT32 Value) { WriteLittleEndian(Buffer, 4, Value); }
VOID WriteUnaligned64(VOID *Buffer, UINT64 Value) { WriteLittleEndian(Buffer, 8, Value); }

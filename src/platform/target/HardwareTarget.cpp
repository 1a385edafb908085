/** @file
  Hardware access of the target build: port I/O instructions, the memory-
  mapped PCI Express configuration window, and low physical memory, which
  is identity-mapped during DXE.
**/
#include "platform/Hardware.h"

namespace {

constexpr UINT32 ALL_ONES = 0xFFFFFFFF;

// A pointer to a physical address. The address goes through an empty asm
// so the compiler cannot reason about it: physical address 0 is real memory
// here, not a null pointer it may assume is never dereferenced.
template <typename T>
volatile T *PhysicalPointer(UINTN Address) {
  __asm__("" : "+r"(Address));
  return reinterpret_cast<volatile T *>(Address);
}

template <typename T>
T PciRead(UINTN Address) {
  if (!IsPciExpressRange(Address, sizeof(T))) {
    return static_cast<T>(ALL_ONES);
  }
  return *PhysicalPointer<T>(PCI_EXPRESS_BASE_ADDRESS + Address);
}

template <typename T>
VOID PciWrite(UINTN Address, T Value) {
  if (IsPciExpressRange(Address, sizeof(T))) {
    *PhysicalPointer<T>(PCI_EXPRESS_BASE_ADDRESS + Address) = Value;
  }
}

}  // namespace

UINT8 IoRead8(UINT16 Port) {
  UINT8 Value;
  __asm__ volatile("inb %1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

VOID IoWrite8(UINT16 Port, UINT8 Value) { __asm__ volatile("outb %0, %1" : : "a"(Value), "Nd"(Port)); }

UINT8 PciExpressRead8(UINTN Address) { return PciRead<UINT8>(Address); }
UINT16 PciExpressRead16(UINTN Address) { return PciRead<UINT16>(Address); }
UINT32 PciExpressRead32(UINTN Address) { return PciRead<UINT32>(Address); }
VOID PciExpressWrite8(UINTN Address, UINT8 Value) { PciWrite(Address, Value); }
VOID PciExpressWrite16(UINTN Address, UINT16 Value) { PciWrite(Address, Value); }
VOID PciExpressWrite32(UINTN Address, UINT32 Value) { PciWrite(Address, Value); }

// Byte by byte through volatile pointers: no wider access and no copy call
// the compiler could substitute.
BOOLEAN ReadLowMemory(UINT32 Address, VOID *Buffer, UINTN Length) {
  if (!IsLowMemoryRange(Address, Length)) {
    return FALSE;
  }
  volatile const UINT8 *From = PhysicalPointer<UINT8>(Address);
  auto *To = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = From[Index];
  }
  return TRUE;
}

BOOLEAN WriteLowMemory(UINT32 Address, const VOID *Buffer, UINTN Length) {
  if (!IsLowMemoryRange(Address, Length)) {
    return FALSE;
  }
  volatile UINT8 *To = PhysicalPointer<UINT8>(Address);
  const auto *From = static_cast<const UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = From[Index];
  }
  return TRUE;
}

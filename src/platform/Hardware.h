/** @file
  Direct hardware access: I/O ports, memory-mapped PCI Express
  configuration space at 0xF8000000, and physical memory below 1 MiB. The
  target build reaches the hardware; the host build hands every access to
  the simulator's device models.
**/
#pragma once

#include "UefiBaseTypes.h"

UINT8 IoRead8(UINT16 Port);
VOID IoWrite8(UINT16 Port, UINT8 Value);

constexpr UINTN PCI_EXPRESS_BASE_ADDRESS = 0xF8000000;
// 256 buses of 32 devices of 8 functions of 4 KiB each.
constexpr UINTN PCI_EXPRESS_SIZE = 0x10000000;
// Offset of a register in the memory-mapped configuration space.
constexpr UINTN PciExpressAddress(UINTN Bus, UINTN Device, UINTN Function, UINTN Register) {
  return (Bus << 20) | (Device << 15) | (Function << 12) | Register;
}
// Address is an offset from the base; an access reaching past the window
// reads all ones and writes nothing.
UINT8 PciExpressRead8(UINTN Address);
UINT16 PciExpressRead16(UINTN Address);
UINT32 PciExpressRead32(UINTN Address);
VOID PciExpressWrite8(UINTN Address, UINT8 Value);
VOID PciExpressWrite16(UINTN Address, UINT16 Value);
VOID PciExpressWrite32(UINTN Address, UINT32 Value);

constexpr UINT32 LOW_MEMORY_LIMIT = 0x100000;
// Copies to or from physical memory below 1 MiB. A range that reaches past
// 1 MiB is refused: the copy does nothing and returns FALSE.
BOOLEAN ReadLowMemory(UINT32 Address, VOID *Buffer, UINTN Length);
BOOLEAN WriteLowMemory(UINT32 Address, const VOID *Buffer, UINTN Length);

constexpr bool IsLowMemoryRange(UINT32 Address, UINTN Length) {
  return Address <= LOW_MEMORY_LIMIT && Length <= LOW_MEMORY_LIMIT - Address;
}
constexpr bool IsPciExpressRange(UINTN Address, UINTN Width) {
  return Address < PCI_EXPRESS_SIZE && Width <= PCI_EXPRESS_SIZE - Address;
}

// The host build's backend: the simulator installs one of these before it
// runs the driver (a copy is kept; null detaches). Without one, reads answer
// all ones and writes are dropped, as on a bus with nothing behind it. The
// target build has none.
struct HOST_HARDWARE_BACKEND {
  UINT8 (*IoRead8)(UINT16 Port);
  VOID (*IoWrite8)(UINT16 Port, UINT8 Value);
  // Width is 1, 2 or 4 bytes; Address is the offset from the base.
  UINT32 (*PciRead)(UINTN Address, UINTN Width);
  VOID (*PciWrite)(UINTN Address, UINTN Width, UINT32 Value);
  // The 1 MiB of low physical memory.
  UINT8 *LowMemory;
};
VOID AttachHostHardware(const HOST_HARDWARE_BACKEND *Backend);

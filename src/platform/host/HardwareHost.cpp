/** @file
  Hardware access of the host build: every port, configuration-space and
  low-memory access goes to the device models the simulator attached.
**/
#include "platform/Hardware.h"

#include "platform/MemoryLib.h"

namespace {

// Accesses go through the callbacks and memory pointer of this one shared table, which starts out
// all null until AttachHostHardware fills it. Where a member is null, reads return all-ones bytes,
// much as an empty bus does, and writes are dropped. PCI and low-memory accesses are range-checked
// first; port accesses are not.
constinit HOST_HARDWARE_BACKEND gBackend = {};

constexpr UINT32 ALL_ONES = 0xFFFFFFFF;

UINT32 PciRead(UINTN Address, UINTN Width) {
  if (gBackend.PciRead == nullptr || !IsPciExpressRange(Address, Width)) {
    return ALL_ONES;
  }
  return gBackend.PciRead(Address, Width);
}

VOID PciWrite(UINTN Address, UINTN Width, UINT32 Value) {
  if (gBackend.PciWrite != nullptr && IsPciExpressRange(Address, Width)) {
    gBackend.PciWrite(Address, Width, Value);
  }
}

}  // namespace

VOID AttachHostHardware(const HOST_HARDWARE_BACKEND *Backend) {
  // The table is copied, so Backend itself need not outlive the call, but whatever its pointers
  // refer to must. Null restores the detached defaults.
  gBackend = Backend != nullptr ? *Backend : HOST_HARDWARE_BACKEND{};
}

UINT8 IoRead8(UINT16 Port) { return gBackend.IoRead8 != nullptr ? gBackend.IoRead8(Port) : 0xFF; }

VOID IoWrite8(UINT16 Port, UINT8 Value) {
  if (gBackend.IoWrite8 != nullptr) {
    gBackend.IoWrite8(Port, Value);
  }
}

// The cast keeps the low byte, so a refused read's 0xFFFFFFFF arrives as 0xFF.
UINT8 PciExpressRead8(UINTN Address) { return static_cast<UINT8>(PciRead(Address, 1)); }
UINT16 PciExpressRead16(UINTN Address) { return static_cast<UINT16>(PciRead(Address, 2)); }
UINT32 PciExpressRead32(UINTN Address) { return PciRead(Address, 4); }
VOID PciExpressWrite8(UINTN Address, UINT8 Value) { PciWrite(Address, 1, Value); }
VOID PciExpressWrite16(UINTN Address, UINT16 Value) { PciWrite(Address, 2, Value); }
VOID PciExpressWrite32(UINTN Address, UINT32 Value) { PciWrite(Address, 4, Value); }

BOOLEAN ReadLowMemory(UINT32 Address, VOID *Buffer, UINTN Length) {
  if (!IsLowMemoryRange(Address, Length)) {
    return FALSE;
  }
  // A valid range still succeeds with no memory attached, so FALSE means a bad range.
  if (gBackend.LowMemory == nullptr) {
    SetMem(Buffer, Length, 0xFF);
    return TRUE;
  }
  CopyMem(Buffer, gBackend.LowMemory + Address, Length);
  return TRUE;
}

BOOLEAN WriteLowMemory(UINT32 Address, const VOID *Buffer, UINTN Length) {
  if (!IsLowMemoryRange(Address, Length)) {
    return FALSE;
  }
  if (gBackend.LowMemory != nullptr) {
    CopyMem(gBackend.LowMemory + Address, Buffer, Length);
  }
  return TRUE;
}

/** @file
  The hardware the driver reaches directly, as device models that survive
  resets: the CMOS upper bank (index port 0x72, data port 0x73), the i8042
  keyboard controller (status/command port 0x64, data port 0x60), PCI
  Express configuration space (offsets from 0xF8000000, devices by bus,
  device and function) and the 1 MiB of low physical memory. The driver's
  host backend hands each access to these models through the table that
  the machine attaches at boot.
**/
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <tuple>
#include <vector>

#include "sim/Common.h"
#include "platform/Hardware.h"

namespace sim {

class CmosModel {
 public:
  UINT8 Read(UINT8 Index) const { return Bytes_[Index]; }
  void Write(UINT8 Index, UINT8 Value) { Bytes_[Index] = Value; }
  // Port accesses: the index port selects any of the 256 bytes.
  UINT8 ReadPort(UINT16 Port);
  void WritePort(UINT16 Port, UINT8 Value);

 private:
  std::array<UINT8, 256> Bytes_{};
  UINT8 Index_ = 0;
};

struct PortWrite {
  UINT16 Port;
  UINT8 Value;
};

class KeyboardControllerModel {
 public:
  static constexpr UINT8 OUTPUT_FULL = 0x01;
  static constexpr UINT8 INPUT_FULL = 0x02;
  static constexpr UINT8 SYSTEM_FLAG = 0x04;
  // Command 0xD2 makes the next data byte appear as if the keyboard sent it.
  static constexpr UINT8 WRITE_KEYBOARD_OUTPUT = 0xD2;

  // Status bits forced on whatever happens (INPUT_FULL: a controller stuck
  // busy).
  void ForceStatus(UINT8 Bits) { Forced_ = Bits; }
  UINT8 Status() const;
  // A byte the keyboard sends (appears at port 0x60).
  void QueueOutput(UINT8 Byte) { Output_.push_back(Byte); }
  const std::deque<UINT8> &Output() const { return Output_; }
  // Every write to 0x60 and 0x64, in order.
  const std::vector<PortWrite> &Writes() const { return Writes_; }
  UINT8 ReadPort(UINT16 Port);
  void WritePort(UINT16 Port, UINT8 Value);
  // A platform reset resets the controller: a byte nobody read is gone
  // (a stuck status, a fault of the hardware, stays).
  void Reset();

 private:
  UINT8 Forced_ = 0;
  std::deque<UINT8> Output_;
  std::vector<PortWrite> Writes_;
  bool WriteOutputNext_ = false;
};

// Where a PCI function sits. Only segment 0 is reachable through the
// memory-mapped window; functions on other segments are seen through their
// PCI I/O alone.
struct PciLocation {
  UINT16 Segment = 0;
  UINT8 Bus = 0;
  UINT8 Device = 0;
  UINT8 Function = 0;
  auto operator<=>(const PciLocation &) const = default;
};

// The configuration spaces of the PCI functions present: the hardware, so
// it survives resets. A function is put here by its device model
// (sim::PciDevice), which also shows the same bytes through PCI I/O; this
// model answers the memory-mapped window at 0xF8000000.
class PciModel {
 public:
  static constexpr size_t CONFIG_SIZE = 4096;

  // Puts a function with Initial as the start of its 4 KiB (the rest zero);
  // a function already present keeps what it has.
  void Plug(PciLocation At, const Bytes &Initial);
  bool Present(PciLocation At) const { return Functions_.count(At) != 0; }
  // The 4 KiB of a present function; a simulator error for an absent one.
  Bytes &Config(PciLocation At);
  // Set-up of a present function on segment 0 (a simulator error otherwise).
  void SetConfig(UINT8 Bus, UINT8 Device, UINT8 Function, UINTN Offset, const Bytes &Data);
  void SetConfig16(UINT8 Bus, UINT8 Device, UINT8 Function, UINTN Offset, UINT16 Value);
  void SetConfig32(UINT8 Bus, UINT8 Device, UINT8 Function, UINTN Offset, UINT32 Value);
  // An absent function or offset reads all ones.
  UINT8 Config8(UINT8 Bus, UINT8 Device, UINT8 Function, UINTN Offset) const;
  // Accesses by offset from the base of the memory-mapped space; an absent
  // device reads all ones and ignores writes.
  UINT32 Read(UINTN Address, UINTN Width) const;
  void Write(UINTN Address, UINTN Width, UINT32 Value);
  // Writes through the memory-mapped window, in order: (offset, width, value).
  const std::vector<std::tuple<UINTN, UINTN, UINT32>> &Writes() const { return Writes_; }

 private:
  std::map<PciLocation, Bytes> Functions_;
  std::vector<std::tuple<UINTN, UINTN, UINT32>> Writes_;
};

class HardwareModels {
 public:
  HardwareModels();
  CmosModel &Cmos() { return Cmos_; }
  KeyboardControllerModel &Kbc() { return Kbc_; }
  PciModel &Pci() { return Pci_; }
  UINT8 *LowMemory() { return LowMemory_.data(); }
  // Every port access, in order: (port, value, is-write).
  const std::vector<std::tuple<UINT16, UINT8, bool>> &PortLog() const { return PortLog_; }
  const HOST_HARDWARE_BACKEND *Backend() const { return &Backend_; }

  UINT8 ReadPort(UINT16 Port);
  void WritePort(UINT16 Port, UINT8 Value);

 private:
  CmosModel Cmos_;
  KeyboardControllerModel Kbc_;
  PciModel Pci_;
  std::vector<UINT8> LowMemory_;
  std::vector<std::tuple<UINT16, UINT8, bool>> PortLog_;
  HOST_HARDWARE_BACKEND Backend_{};
};

}  // namespace sim

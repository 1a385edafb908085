/** @file
  CMOS, keyboard controller, PCI configuration space and low memory.
**/
#include "sim/HardwareModels.h"

#include "sim/Machine.h"

namespace sim {

namespace {

// Simulates port I/O, PCI configuration space and low memory behind a table of backend functions.
// A port access goes through HardwareModels, which logs it and passes it to the CMOS or keyboard
// controller model, while a PCI access goes straight to PciModel, which splits the address into a
// function and an offset. The backend functions carry no object and reach their models through
// Machine::Current(), so a machine must be current when they are called.
constexpr UINT16 CMOS_INDEX_PORT = 0x72;
constexpr UINT16 CMOS_DATA_PORT = 0x73;
constexpr UINT16 KBC_DATA_PORT = 0x60;
constexpr UINT16 KBC_STATUS_PORT = 0x64;

UINT8 BackendIoRead8(UINT16 Port) { return Machine::Current().Hardware().ReadPort(Port); }
VOID BackendIoWrite8(UINT16 Port, UINT8 Value) { Machine::Current().Hardware().WritePort(Port, Value); }
UINT32 BackendPciRead(UINTN Address, UINTN Width) { return Machine::Current().Hardware().Pci().Read(Address, Width); }
VOID BackendPciWrite(UINTN Address, UINTN Width, UINT32 Value) {
  Machine::Current().Hardware().Pci().Write(Address, Width, Value);
}

}  // namespace

// The index port reads back the selected index, and any other port reads the byte it selects.
UINT8 CmosModel::ReadPort(UINT16 Port) { return Port == CMOS_INDEX_PORT ? Index_ : Bytes_[Index_]; }

void CmosModel::WritePort(UINT16 Port, UINT8 Value) {
  if (Port == CMOS_INDEX_PORT) {
    // Selecting and accessing are separate steps: writing 0x10 to port 0x72 and then 5 to port
    // 0x73 stores 5 in Bytes_[0x10]. The index stays selected afterwards.
    Index_ = Value;
  } else {
    Bytes_[Index_] = Value;
  }
}

// Derived on each call, so OUTPUT_FULL follows the queue. Forced_ can add bits but not hide any.
UINT8 KeyboardControllerModel::Status() const {
  UINT8 Bits = SYSTEM_FLAG | Forced_;
  if (!Output_.empty()) {
    Bits |= OUTPUT_FULL;
  }
  return Bits;
}

UINT8 KeyboardControllerModel::ReadPort(UINT16 Port) {
  if (Port == KBC_STATUS_PORT) {
    return Status();
  }
  // Reading with nothing queued gives 0 and is no error; Status tells this apart from a queued 0.
  if (Output_.empty()) {
    return 0;
  }
  UINT8 Byte = Output_.front();
  Output_.pop_front();
  return Byte;
}

// Drops queued output and a half-finished command, but keeps the log of writes and the forced
// status bits.
void KeyboardControllerModel::Reset() {
  Output_.clear();
  WriteOutputNext_ = false;
}

void KeyboardControllerModel::WritePort(UINT16 Port, UINT8 Value) {
  Writes_.push_back({Port, Value});
  if (Port == KBC_STATUS_PORT) {
    // Each command replaces the previous one, so a different command cancels a pending output
    // write.
    WriteOutputNext_ = Value == WRITE_KEYBOARD_OUTPUT;
    return;
  }
  // The byte after the command becomes output for the next data read, once only. Data written
  // without the command is just logged.
  if (WriteOutputNext_) {
    Output_.push_back(Value);
    WriteOutputNext_ = false;
  }
}

namespace {

// Bus, device and function of an offset into the memory-mapped window:
// bus << 20 | device << 15 | function << 12 | register.
PciLocation WindowLocation(UINTN Address) {
  // 0x11A000 gives bus 1, device 3, function 2. The segment is always 0, and address bits above
  // the bus byte are dropped.
  return {0, static_cast<UINT8>(Address >> 20), static_cast<UINT8>((Address >> 15) & 0x1F),
          static_cast<UINT8>((Address >> 12) & 0x07)};
}

}  // namespace

void PciModel::Plug(PciLocation At, const Bytes &Initial) {
  // Plugging an occupied location keeps the existing contents.
  if (Present(At)) {
    return;
  }
  if (Initial.size() > CONFIG_SIZE) {
    throw SimulationError("PCI configuration space larger than 4 KiB");
  }
  // Short initial data is padded with zeros, so each function has its full 4 KiB and offsets need
  // checking only against CONFIG_SIZE.
  Bytes Space(CONFIG_SIZE, 0);
  std::copy(Initial.begin(), Initial.end(), Space.begin());
  Functions_.emplace(At, std::move(Space));
}

// Setup code gets an exception for an absent function, whereas simulated reads get 0xFF bytes.
Bytes &PciModel::Config(PciLocation At) {
  auto Found = Functions_.find(At);
  if (Found == Functions_.end()) {
    throw SimulationError("PCI configuration of an absent function");
  }
  return Found->second;
}

void PciModel::SetConfig(UINT8 Bus, UINT8 Device, UINT8 Function, UINTN Offset, const Bytes &Data) {
  Bytes &Space = Config({0, Bus, Device, Function});
  // Subtracting avoids the overflow that Offset plus size could have. Four bytes at offset 4094
  // are refused, as only two fit.
  if (Offset > CONFIG_SIZE || Data.size() > CONFIG_SIZE - Offset) {
    throw SimulationError("PCI configuration set up past its 4 KiB");
  }
  std::copy(Data.begin(), Data.end(), Space.begin() + static_cast<std::ptrdiff_t>(Offset));
}

void PciModel::SetConfig16(UINT8 Bus, UINT8 Device, UINT8 Function, UINTN Offset, UINT16 Value) {
  // Low byte first: 0x1234 is stored as 0x34, 0x12.
  SetConfig(Bus, Device, Function, Offset, {static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8)});
}

void PciModel::SetConfig32(UINT8 Bus, UINT8 Device, UINT8 Function, UINTN Offset, UINT32 Value) {
  SetConfig(Bus, Device, Function, Offset,
            {static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8), static_cast<UINT8>(Value >> 16),
             static_cast<UINT8>(Value >> 24)});
}

UINT8 PciModel::Config8(UINT8 Bus, UINT8 Device, UINT8 Function, UINTN Offset) const {
  auto Found = Functions_.find({0, Bus, Device, Function});
  return Found == Functions_.end() || Offset >= CONFIG_SIZE ? 0xFF : Found->second[Offset];
}

UINT32 PciModel::Read(UINTN Address, UINTN Width) const {
  PciLocation At = WindowLocation(Address);
  UINTN Offset = Address & 0xFFF;
  UINT32 Value = 0;
  // Built byte by byte, low byte first, so a two-byte read of an absent function gives 0xFFFF.
  // Width must not exceed 4, or the shift leaves the 32-bit value.
  for (UINTN Byte = 0; Byte < Width; Byte++) {
    Value |= static_cast<UINT32>(Config8(At.Bus, At.Device, At.Function, Offset + Byte)) << (8 * Byte);
  }
  return Value;
}

void PciModel::Write(UINTN Address, UINTN Width, UINT32 Value) {
  // Logged before the lookup, so writes to absent functions are recorded too.
  Writes_.emplace_back(Address, Width, Value);
  auto Found = Functions_.find(WindowLocation(Address));
  if (Found == Functions_.end()) {
    return;
  }
  UINTN Offset = Address & 0xFFF;
  // Bytes beyond the 4 KiB are dropped: four bytes at offset 0xFFE store only the first two.
  for (UINTN Byte = 0; Byte < Width && Offset + Byte < CONFIG_SIZE; Byte++) {
    Found->second[Offset + Byte] = static_cast<UINT8>(Value >> (8 * Byte));
  }
}

HardwareModels::HardwareModels() : LowMemory_(LOW_MEMORY_LIMIT, 0) {
  Backend_.IoRead8 = &BackendIoRead8;
  Backend_.IoWrite8 = &BackendIoWrite8;
  Backend_.PciRead = &BackendPciRead;
  Backend_.PciWrite = &BackendPciWrite;
  // The backend keeps a raw pointer, so LowMemory_ must not be resized after this.
  Backend_.LowMemory = LowMemory_.data();
}

UINT8 HardwareModels::ReadPort(UINT16 Port) {
  UINT8 Value = 0xFF;
  if (Port == CMOS_INDEX_PORT || Port == CMOS_DATA_PORT) {
    Value = Cmos_.ReadPort(Port);
  } else if (Port == KBC_DATA_PORT || Port == KBC_STATUS_PORT) {
    Value = Kbc_.ReadPort(Port);
  }
  // Logged after the read, because reading keyboard data removes it from the queue. Unclaimed
  // ports are logged with 0xFF.
  PortLog_.emplace_back(Port, Value, false);
  return Value;
}

void HardwareModels::WritePort(UINT16 Port, UINT8 Value) {
  // Every write is logged, even to ports without a model, where it has no other effect.
  PortLog_.emplace_back(Port, Value, true);
  if (Port == CMOS_INDEX_PORT || Port == CMOS_DATA_PORT) {
    Cmos_.WritePort(Port, Value);
  } else if (Port == KBC_DATA_PORT || Port == KBC_STATUS_PORT) {
    Kbc_.WritePort(Port, Value);
  }
}

}  // namespace sim

/** @file
  A PCI function, the one model of it: its configuration space lives in the
  machine's PCI model (hardware, so it survives resets) and is the same
  bytes through the memory-mapped window at 0xF8000000 and through the PCI
  I/O protocol that the PCI bus driver publishes at every boot on the
  handle PciRoot(0)/Pci(Device,Function): Pci.Read/Write, GetLocation,
  Attributes, and the option ROM in RomImage/RomSize. The root bridge's
  handle (PciRoot(0)) is made with the first function of a boot.
**/
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/protocols/PciIo.h"
#include "sim/Common.h"
#include "sim/Machine.h"

namespace sim {

struct PciFunction {
  std::string Name;
  UINT8 Device = 0;
  UINT8 Function = 0;
  UINT16 VendorId = 0x8086;
  UINT16 DeviceId = 0;
  UINT8 BaseClass = 0;
  UINT8 SubClass = 0;
  UINT8 Interface = 0;
  // Where GetLocation puts it; only segment 0 shows in the memory-mapped
  // window. The device path stays PciRoot(0)/Pci(Device,Function).
  UINT16 Segment = 0;
  UINT8 Bus = 0;
  // The option ROM image the bus driver found (RomImage/RomSize; none when
  // empty).
  Bytes RomImage;
};

class PciDevice : public Device {
 public:
  explicit PciDevice(PciFunction Function);
  void Added(Machine &M) override;
  void Install(Machine &M) override;

  // This boot's handle of the function.
  EFI_HANDLE Handle() const { return Handle_; }
  Bytes DevicePath() const;
  const PciFunction &Function() const { return Function_; }
  PciLocation Location() const;
  // The function's configuration space (plugged into M when it was not).
  Bytes &ConfigSpace(Machine &M);
  // GetLocation fails with this status (nullopt: it answers).
  std::optional<EFI_STATUS> LocationFailure;
  // The attribute operations asked for, in order.
  std::vector<EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION> AttributeCalls;

 private:
  struct Instance;
  PciFunction Function_;
  EFI_HANDLE Handle_ = nullptr;
};

// The PCH's LPC bridge, 0:31.0, class 06/01, by its device ID.
PciFunction LpcBridgeFunction(UINT16 DeviceId);
// The ME's storage-redirection controller, 0:22.2.
PciFunction StorageRedirectionFunction(UINT16 DeviceId = 0xA3BC);

// The PciRoot(0) handle of this boot, made on first use.
EFI_HANDLE PciRootHandle(Machine &M);

}  // namespace sim

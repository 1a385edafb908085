/** @file
  A PCI function as the PCI bus driver publishes it: a handle with the
  device path PciRoot(0)/Pci(Device,Function) and PCI I/O over a 256-byte
  configuration space (vendor and device ID, class code), with the
  function's location and attributes. The root bridge's handle
  (PciRoot(0)) is made with the first function of a boot.
**/
#pragma once

#include <string>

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
};

class PciDevice : public Device {
 public:
  explicit PciDevice(PciFunction Function);
  void Install(Machine &M) override;

  // This boot's handle of the function.
  EFI_HANDLE Handle() const { return Handle_; }
  Bytes DevicePath() const;
  Bytes &ConfigSpace() { return Config_; }
  const PciFunction &Function() const { return Function_; }

 private:
  struct Instance;
  PciFunction Function_;
  Bytes Config_;
  EFI_HANDLE Handle_ = nullptr;
};

// The PciRoot(0) handle of this boot, made on first use.
EFI_HANDLE PciRootHandle(Machine &M);

}  // namespace sim

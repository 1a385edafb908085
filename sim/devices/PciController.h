/** @file
  A PCI function on the root bridge: its configuration space in the PCI
  model (persisting across resets, like the hardware) and, at every boot, a
  controller handle with the device path PciRoot(0)/Pci(Device,Function).
  The smallest complete device model, and the start of richer ones: a model
  that needs more protocols on the controller derives from it or installs
  them on Handle() from its own Install.
**/
#pragma once

#include <string>

#include "sim/Machine.h"

namespace sim {

class PciController : public Device {
 public:
  PciController(Machine &M, std::string Name, UINT8 Device, UINT8 Function, UINT16 VendorId, UINT16 DeviceId);
  void Install(Machine &M) override;
  // The controller's handle in the current boot.
  EFI_HANDLE Handle() const { return Handle_; }
  Bytes DevicePath() const;

 private:
  std::string Name_;
  UINT8 Device_;
  UINT8 Function_;
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace sim

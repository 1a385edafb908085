/** @file
  A PCI function on the root bridge.
**/
#include "sim/devices/PciController.h"

namespace sim {

// Puts a function into the PCI model once, at construction, then gives it a handle at each
// Install, under a device path built from the same device and function numbers.
PciController::PciController(Machine &M, std::string Name, UINT8 Device, UINT8 Function, UINT16 VendorId,
                             UINT16 DeviceId)
    : Name_(std::move(Name)), Device_(Device), Function_(Function) {
  M.Pci().AddDevice(0, Device, Function, VendorId, DeviceId);
}

Bytes PciController::DevicePath() const { return path::Build({path::PciRoot(0), path::PciNode(Device_, Function_)}); }

void PciController::Install(Machine &M) { Handle_ = M.AddDevicePathHandle(DevicePath(), Name_); }

}  // namespace sim

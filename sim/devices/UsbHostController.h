/** @file
  A USB host controller on PCI (class 0C/03, xHCI) with the devices plugged
  into it, and its bus driver. Connecting the controller makes a USB I/O
  child per device (the controller's path plus USB(port, interface)). When
  the connection names a device by a short-form node (USB class or WWID),
  the devices it names are connected too, so that their own drivers (mass
  storage, say) start on them.
**/
#pragma once

#include <deque>

#include "sim/devices/PciDevice.h"
#include "sim/devices/UsbDevice.h"

namespace sim {

class UsbHostController : public Device {
 public:
  explicit UsbHostController(PciFunction Function);
  UsbFunction &Plug(UsbFunction Function);
  void Added(Machine &M) override { Pci_.Added(M); }
  void Install(Machine &M) override;

  PciDevice &Pci() { return Pci_; }

 private:
  class BusDriver;
  PciDevice Pci_;
  std::deque<UsbFunction> Devices_;
};

// PCI function values of an xHCI controller at Pci(Device, Function).
PciFunction XhciFunction(std::string Name, UINT8 Device, UINT8 Function);

}  // namespace sim

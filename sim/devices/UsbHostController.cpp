/** @file
  USB host controllers and their bus driver.
**/
#include "sim/devices/UsbHostController.h"

namespace sim {

// Makes the devices plugged into a USB host controller appear when its bus driver starts. Each
// device becomes a child handle with USB I/O, and the children that a short-form remaining path
// names are then connected in turn. Devices are plugged in beforehand; the driver reads them
// through a reference to the controller, which must outlive it.
class UsbHostController::BusDriver : public SimDriver {
 public:
  explicit BusDriver(UsbHostController &Owner) : Owner_(Owner) {}
  std::string Name() const override { return "UsbBusDxe(" + Owner_.Pci_.Function().Name + ")"; }
  bool Supported(Machine &, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) override {
    return Controller == Owner_.Pci_.Handle();
  }
  EFI_STATUS Start(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) override {
    std::vector<EFI_HANDLE> Wanted;
    for (const UsbFunction &Function : Owner_.Devices_) {
      EFI_HANDLE Child = M.AddChild(*this, Controller, UsbNode(Function.Port, Function.Interface.InterfaceNumber),
                                    Function.Name);
      InstallUsbIo(M, Child, Function);
      if (RemainingPath != nullptr && ShortFormNames(RemainingPath, Function)) {
        Wanted.push_back(Child);
      }
    }
    // Runs after the loop above, so every device has its child before other drivers start. The
    // results are ignored: a device that no driver takes does not fail the bus.
    for (EFI_HANDLE Child : Wanted) {
      M.BootServices()->ConnectController(Child, nullptr, nullptr, TRUE);
    }
    return EFI_SUCCESS;
  }

 private:
  UsbHostController &Owner_;
};

PciFunction XhciFunction(std::string Name, UINT8 Device, UINT8 Function) {
  PciFunction F;
  F.Name = std::move(Name);
  F.Device = Device;
  F.Function = Function;
  F.DeviceId = 0xA36D;
  F.BaseClass = 0x0C;
  F.SubClass = 0x03;
  F.Interface = 0x30;
  return F;
}

UsbHostController::UsbHostController(PciFunction Function) : Pci_(std::move(Function)) {}

// The deque keeps earlier elements in place when it grows, so returned references, and the
// pointers InstallUsbIo keeps, stay valid.
UsbFunction &UsbHostController::Plug(UsbFunction Function) {
  Devices_.push_back(std::move(Function));
  return Devices_.back();
}

void UsbHostController::Install(Machine &M) {
  Pci_.Install(M);
  M.Drivers().Add(std::make_unique<BusDriver>(*this));
}

}  // namespace sim

/** @file
  Block I/O on USB mass-storage devices.
**/
#include "sim/devices/UsbMassStorage.h"

#include "sim/Machine.h"
#include "sim/devices/BlockDevice.h"
#include "sim/devices/UsbDevice.h"

namespace sim {

// Adds Block I/O to the handle of a USB device that is of mass-storage class and carries a medium.
constexpr UINT8 USB_CLASS_MASS_STORAGE = 0x08;

// A handle that already has Block I/O is refused, so connecting again does not install it twice.
bool UsbMassStorageDriver::Supported(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) {
  const UsbFunction *Function = UsbFunctionOf(M.Handles().Interface(Controller, gEfiUsbIoProtocolGuid));
  return Function != nullptr && Function->Interface.InterfaceClass == USB_CLASS_MASS_STORAGE &&
         Function->Disk != nullptr && M.Handles().Interface(Controller, gEfiBlockIoProtocolGuid) == nullptr;
}

// Relies on Supported having accepted the handle: the function is used without a null check.
EFI_STATUS UsbMassStorageDriver::Start(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) {
  const UsbFunction *Function = UsbFunctionOf(M.Handles().Interface(Controller, gEfiUsbIoProtocolGuid));
  BlockDevice::Install(M, Controller, Function->Disk);
  return EFI_SUCCESS;
}

}  // namespace sim

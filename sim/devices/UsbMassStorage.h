/** @file
  The USB mass-storage driver: on a USB I/O handle of interface class 8
  whose device carries a medium, it publishes Block I/O on that same handle
  (as the firmware's driver does), so the partition and file-system drivers
  find the stick's volumes under the USB device's path.
**/
#pragma once

#include "sim/DriverModel.h"

namespace sim {

class UsbMassStorageDriver : public SimDriver {
 public:
  std::string Name() const override { return "UsbMassStorageDxe"; }
  bool Supported(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) override;
  EFI_STATUS Start(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) override;
};

}  // namespace sim

/** @file
  A USB device (one interface of it) as the USB bus driver publishes it:
  USB I/O with the device, configuration and interface descriptors, string
  descriptors by language and index, and the supported languages. A string
  comes back in new pool that the caller frees; the language table stays
  the device's. A mass-storage device carries a medium.
**/
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/protocols/UsbIo.h"
#include "sim/Common.h"
#include "sim/devices/BlockDevice.h"

namespace sim {

class Machine;

struct UsbFunction {
  std::string Name;
  UINT8 Port = 0;
  EFI_USB_DEVICE_DESCRIPTOR Device{};
  EFI_USB_INTERFACE_DESCRIPTOR Interface{};
  std::vector<UINT16> Languages = {0x0409};
  std::map<std::pair<UINT16, UINT8>, std::u16string> Strings;  // (language, index)
  std::shared_ptr<Medium> Disk;                                // mass storage

  // A device with these IDs and class (in the interface when DeviceClass is
  // 0), its serial number as string 3 in every language.
  static UsbFunction Make(std::string Name, UINT8 Port, UINT16 Vendor, UINT16 Product, UINT8 DeviceClass,
                          UINT8 InterfaceClass, UINT8 SubClass, UINT8 Protocol, std::u16string Serial = {});
};

// Installs USB I/O for Function on Handle, for this boot.
VOID InstallUsbIo(Machine &M, EFI_HANDLE Handle, const UsbFunction &Function);
// The function behind a USB I/O interface, when it is one of ours.
const UsbFunction *UsbFunctionOf(const VOID *Interface);
// USB(Port, Interface)
Bytes UsbNode(UINT8 Port, UINT8 Interface);
// Whether a short-form node (USB class 3/15 or WWID 3/16) names Function,
// as the USB bus driver decides which devices to start for it.
bool ShortFormNames(const EFI_DEVICE_PATH_PROTOCOL *Node, const UsbFunction &Function);

}  // namespace sim

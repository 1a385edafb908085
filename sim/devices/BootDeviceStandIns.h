/** @file
  Bootable devices reduced to what naming and enumerating boot devices
  looks at: a handle with a device path and the protocols a test gives it
  (Block I/O over a small blank medium of the storage models, Disk Info, a
  device description, a file system and Load File that cannot be used, and
  a USB I/O of a USB device's descriptor and strings that can fail or come
  back unterminated). The storage, USB and load-file device models serve
  tests that read and boot. Also the NVMe controller and the network
  adapter with their drivers' component names, and the platform's boot
  device filter.
**/
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/protocols/UsbIo.h"
#include "sim/devices/BlockDevice.h"
#include "sim/devices/ComponentNameDriver.h"
#include "sim/devices/DiskInfo.h"
#include "sim/devices/LatestInstalled.h"
#include "sim/devices/PciDevice.h"
#include "sim/devices/StorageController.h"
#include "sim/devices/UsbDevice.h"

namespace sim {

// Put on a device handle by the platform's drivers; the interface pointer
// itself is the device's null-terminated CHAR16 description.
constexpr EFI_GUID kDeviceDescriptionProtocolGuid = {
    0xD5937F45, 0x40A6, 0x4A0E, {0x88, 0xE3, 0xF6, 0xF2, 0x43, 0x22, 0x83, 0xE6}};
constexpr EFI_GUID kBootDeviceFilterProtocolGuid = {
    0xD37AA5CA, 0x8040, 0x46CC, {0x83, 0xAD, 0x57, 0x98, 0x89, 0x59, 0xCA, 0x6E}};

// The USB device a handle belongs to: its descriptor and strings.
struct UsbIdentity {
  UINT8 Manufacturer = 1, Product = 2, Serial = 3;  // string indexes of the descriptor
  std::map<UINT8, std::u16string> Strings;           // an index without a string fails
  EFI_STATUS DescriptorStatus = EFI_SUCCESS;
  // Strings come back in blocks of just their characters, with no null.
  bool Unterminated = false;
};

struct BootDeviceSpec {
  std::string Name;
  Bytes Path;
  std::optional<bool> RemovableMedia;  // Block I/O when set
  bool Partition = false;
  std::optional<DiskInfoData> DiskInfo;
  std::optional<std::u16string> Description;  // the device description protocol
  bool FileSystem = false;
  bool LoadFile = false;
  std::optional<UsbIdentity> Usb;  // USB I/O on this handle
};

class BootDevice : public Device {
 public:
  explicit BootDevice(BootDeviceSpec Spec) : Spec(std::move(Spec)) {}
  void Install(Machine &M) override;
  EFI_HANDLE Handle() const { return Handle_; }
  BootDeviceSpec Spec;

 private:
  EFI_HANDLE Handle_ = nullptr;
};

// Installs on Handle, for this boot, the protocols of Spec (all but the
// device path).
VOID InstallBootDeviceProtocols(Machine &M, EFI_HANDLE Handle, const BootDeviceSpec &Spec);

// An NVMe controller and its driver: one child per namespace,
// .../NVMe(Namespace,...), with fixed-media Block I/O and NVMe Disk Info;
// the driver names each namespace child.
class NvmeControllerStandIn : public Device {
 public:
  struct Namespace {
    UINT32 Id;
    std::u16string ControllerName;
    bool Terminated = true;
  };
  NvmeControllerStandIn(UINT8 Device, UINT8 Function, std::vector<Namespace> Namespaces,
                        ComponentNames Names = ComponentNames::Both);
  void Added(Machine &M) override { Pci_.Added(M); }
  void Install(Machine &M) override;
  EFI_HANDLE NamespaceHandle(size_t Index) const { return Children_.at(Index); }
  PciDevice &Pci() { return Pci_; }

 private:
  PciDevice Pci_;
  ComponentNames Names_;
  std::vector<EFI_HANDLE> Children_;

 public:
  std::vector<Namespace> Namespaces;
};

// A network adapter: its PCI controller managed by the UNDI driver, which
// makes the interface handle .../MAC(...) with the Network Interface
// Identifier; the PXE driver makes a load-file child per IP version below
// it, .../MAC(...)/IPv4(...) and .../IPv6(...). The UNDI driver names the
// interface.
class NetworkAdapterStandIn : public Device {
 public:
  NetworkAdapterStandIn(UINT8 Device, UINT8 Function, std::u16string InterfaceName,
                        ComponentNames Names = ComponentNames::Both, bool Ipv6 = false);
  void Added(Machine &M) override { Pci_.Added(M); }
  void Install(Machine &M) override;
  EFI_HANDLE Ipv4Handle() const { return Ipv4_; }
  ComponentNameDriver *Undi() const { return Undi_; }
  PciDevice &Pci() { return Pci_; }

 private:
  PciDevice Pci_;
  std::u16string InterfaceName_;
  ComponentNames Names_;
  bool Ipv6_;
  EFI_HANDLE Ipv4_ = nullptr;
  ComponentNameDriver *Undi_ = nullptr;
};

// The platform's boot device filter: one slot, CheckDevice (device path,
// BOOLEAN *Include), no interface pointer. Decide gets the candidate's path
// and the include flag; the default includes everything.
class BootDeviceFilterStandIn : public Device, public LatestInstalled<BootDeviceFilterStandIn> {
 public:
  void Install(Machine &M) override;
  std::function<EFI_STATUS(const Bytes &Path, BOOLEAN *Include)> Decide;
  // The path of every device offered, and the flag as it came in.
  std::vector<std::pair<std::string, BOOLEAN>> Calls;
};

Bytes NvmeNamespaceNode(UINT32 Namespace);
Bytes HardDriveNode(UINT32 Partition);
Bytes MacNode(UINT8 LastByte);
Bytes Ipv4Node();
Bytes Ipv6Node();

}  // namespace sim

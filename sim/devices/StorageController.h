/** @file
  A disk controller on PCI (an AHCI SATA controller by default) and its
  driver: connecting the controller makes one child per attached disk, with
  the controller's path plus the disk's node (Sata(port) unless given) and
  Block I/O over the disk's medium. The partition and file-system drivers
  then make the partitions and volumes under them.
**/
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "sim/devices/BlockDevice.h"
#include "sim/devices/DiskInfo.h"
#include "sim/devices/PciDevice.h"

namespace sim {

struct AttachedDisk {
  std::string Name;
  Bytes Node;  // the disk's node under the controller
  std::shared_ptr<Medium> Disk;
  std::optional<DiskInfoData> Info;  // Disk Info on the disk's handle when set
};

// Sata(Port, 0xFFFF, 0)
Bytes SataNode(UINT16 Port);

// The platform's AHCI SATA controller: PciRoot(0x0)/Pci(0x17,Function),
// class 01/06/01.
PciFunction SataControllerFunction(UINT8 Function = 0);

class StorageController : public Device {
 public:
  explicit StorageController(PciFunction Function);
  // Attaches a disk on the next port (or with Node when given).
  AttachedDisk &Attach(std::string Name, std::shared_ptr<Medium> Disk, Bytes Node = {});
  void Added(Machine &M) override { Pci_.Added(M); }
  void Install(Machine &M) override;

  PciDevice &Pci() { return Pci_; }
  const std::vector<AttachedDisk> &Disks() const { return Disks_; }

 private:
  class Driver;
  PciDevice Pci_;
  std::vector<AttachedDisk> Disks_;
};

// The drivers every storage stack of the platform needs once per boot: USB
// mass storage, the partition driver and the file-system driver. Add it before the disks.
class StorageDrivers : public Device {
 public:
  void Install(Machine &M) override;
};

}  // namespace sim

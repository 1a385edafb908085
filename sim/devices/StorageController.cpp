/** @file
  Disk controllers and their children.
**/
#include "sim/devices/StorageController.h"

#include "sim/devices/FileSystem.h"
#include "sim/devices/PartitionDriver.h"
#include "sim/devices/StorageSecurity.h"
#include "sim/devices/UsbMassStorage.h"

namespace sim {

// Puts a disk controller and its disks on the simulated machine. Disks are attached first and only
// remembered; installing the controller installs its PCI function and registers a driver for it.
// When that driver is started on the controller's handle, it turns the remembered list into child
// handles with Block I/O and the optional protocols. The driver reads the controller's own list
// through a reference, so the controller must outlive it.
PciFunction SataControllerFunction(UINT8 Function) {
  PciFunction Sata;
  Sata.Name = "SATA controller";
  Sata.Device = 0x17;
  Sata.Function = Function;
  Sata.DeviceId = 0xA352;
  Sata.BaseClass = 0x01;
  Sata.SubClass = 0x06;
  Sata.Interface = 0x01;
  return Sata;
}

// The upper length byte stays 0 from the value initialisation. Port multiplier 0xFFFF means that
// the disk is wired straight to the port. Port 1 gives the bytes 03 12 0A 00 01 00 FF FF 00 00.
Bytes SataNode(UINT16 Port) {
  SATA_DEVICE_PATH Node{};
  Node.Header.Type = MESSAGING_DEVICE_PATH;
  Node.Header.SubType = MSG_SATA_DP;
  Node.Header.Length[0] = sizeof(Node);
  Node.HBAPortNumber = Port;
  Node.PortMultiplierPortNumber = 0xFFFF;
  auto *Raw = reinterpret_cast<const uint8_t *>(&Node);
  return Bytes(Raw, Raw + sizeof(Node));
}

class StorageController::Driver : public SimDriver {
 public:
  explicit Driver(StorageController &Owner) : Owner_(Owner) {}
  std::string Name() const override { return "AhciDxe(" + Owner_.Pci_.Function().Name + ")"; }
  bool Supported(Machine &, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) override {
    return Controller == Owner_.Pci_.Handle();
  }
  // Every attached disk gets its child, whatever remaining path was asked
  // for: a later connection with another path finds them all there.
  EFI_STATUS Start(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) override {
    for (const AttachedDisk &Disk : Owner_.Disks_) {
      EFI_HANDLE Child = M.AddChild(*this, Controller, Disk.Node, Disk.Name);
      BlockDevice::Install(M, Child, Disk.Disk);
      if (Disk.Info) {
        InstallDiskInfo(M, Child, *Disk.Info);
      }
      // Security belongs to the medium while Disk Info belongs to the attachment, so the two are
      // tested separately.
      if (Disk.Disk->Security) {
        InstallStorageSecurity(M, Child, *Disk.Disk->Security);
      }
    }
    return EFI_SUCCESS;
  }

 private:
  StorageController &Owner_;
};

StorageController::StorageController(PciFunction Function) : Pci_(std::move(Function)) {}

// The default port is the number of disks already attached, counting those that brought their own
// node: after one such disk, the next default is Sata(1). The returned reference points into a
// vector, so it holds only until the next Attach.
AttachedDisk &StorageController::Attach(std::string Name, std::shared_ptr<Medium> Disk, Bytes Node) {
  if (Node.empty()) {
    Node = SataNode(static_cast<UINT16>(Disks_.size()));
  }
  Disks_.push_back({std::move(Name), std::move(Node), std::move(Disk)});
  return Disks_.back();
}

void StorageController::Install(Machine &M) {
  Pci_.Install(M);
  M.Drivers().Add(std::make_unique<Driver>(*this));
}

void StorageDrivers::Install(Machine &M) {
  M.Drivers().Add(std::make_unique<UsbMassStorageDriver>());
  M.Drivers().Add(std::make_unique<PartitionDriver>());
  M.Drivers().Add(std::make_unique<FileSystemDriver>());
}

}  // namespace sim

/** @file
  The recovery boot tests' machine.
**/
#include "support/RecoveryMachine.h"

#include <cstring>

#include "core/DriverGuids.h"
#include "core/DriverState.h"

namespace recovery_test {

// Builds the disks, handle lookups and result readers that the recovery boot tests share. The
// attach helpers put a medium on the second SATA controller and hang a tree from TreeWith on its
// partition, so they belong before StartAndConnect, which starts the driver and connects the
// controllers. The handle lookups rebuild a device path from the port and find the handle carrying
// it. Started and HandleVariable then read what the boot left in the image history and the
// variable store.
std::shared_ptr<sim::FileTree> RecoveryMachine::TreeWith(const std::vector<std::u16string> &Files) {
  auto Tree = std::make_shared<sim::FileTree>();
  for (const std::u16string &File : Files) {
    Bytes Image = LoaderImage(NextTag_++);
    Tree->AddFile(File, Image);
    RegisterLoader(sim::Utf8(File), Image, LoaderStatus);
  }
  return Tree;
}

void RecoveryMachine::SetUp() {
  BootOptionMachine::SetUp();
  Region = &Sim.Add<sim::LegacyRegionModel>();
  Second = &Sim.Add<sim::StorageController>(sim::SataControllerFunction(1));
}

void RecoveryMachine::TearDown() {
  if (Sim.Booted()) {
    Region->VerifyLocked(Sim);
    // The legacy boot keeps its copy of QV_LegacyBootOrder for the driver's
    // life; the boot ends here.
    Sim.Run([] {
      // Freed while the machine is still up and before the base teardown, then cleared so that no
      // stale pointer stays in the driver's state.
      if (gDriverState.LegacyBootOrder != nullptr) {
        FreePool(gDriverState.LegacyBootOrder);
        gDriverState.LegacyBootOrder = nullptr;
      }
    });
  }
  EXPECT_EQ(Region->WritesWhileLocked, std::vector<std::string>{}) << "legacy region written while locked";
  BootOptionMachine::TearDown();
}

std::shared_ptr<sim::Medium> RecoveryMachine::AttachDisk(Bytes Image, UINT32 BlockSize) {
  auto Disk = std::make_shared<sim::Medium>();
  Disk->Data = std::move(Image);
  Disk->BlockSize = BlockSize;
  // The name takes the disk count before this one is attached, so the first disk is "disk 0".
  Second->Attach("disk " + std::to_string(Second->Disks().size()), Disk);
  return Disk;
}

std::shared_ptr<sim::FileTree> RecoveryMachine::AttachGptDisk(const std::vector<std::u16string> &Files) {
  // Both block numbers are inclusive and must match the node GptVolumeHandle builds, or its lookup
  // finds no partition.
  auto Disk = AttachDisk(sim::GptImage({{kOsPartition, 34, 199}}));
  Disk->Volumes[1] = TreeWith(Files);
  return Disk->Volumes[1];
}

std::shared_ptr<sim::FileTree> RecoveryMachine::AttachMbrVolumeDisk(const std::vector<std::u16string> &Files) {
  // Here the second number is a length: 128 blocks from block 64 end at block 191.
  auto Disk = AttachDisk(sim::MbrImage(0x4D42, {{64, 128, 0x07}}));
  Disk->Volumes[1] = TreeWith(Files);
  return Disk->Volumes[1];
}

std::shared_ptr<sim::SecurityDrive> RecoveryMachine::AttachSecurityDrive(bool LockingEnabled, Bytes Image) {
  auto Disk = AttachDisk(std::move(Image));
  Disk->Security = std::make_shared<sim::SecurityDrive>();
  Disk->Security->Discovery = sim::TcgDiscoveryResponse(true, LockingEnabled);
  return Disk->Security;
}

void RecoveryMachine::ConnectAll() {
  for (EFI_HANDLE Handle : Sim.Handles().Handles()) {
    // Needs gBS, so the driver must have been started first. TRUE connects recursively, reaching
    // the children a controller produces.
    gBS->ConnectController(Handle, nullptr, nullptr, TRUE);
  }
}

void RecoveryMachine::StartAndConnect() {
  StartDriver();
  ConnectAll();
  Sim.Trace().Clear();
}

Bytes RecoveryMachine::SecondDiskPath(UINT16 Port) {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 1), sim::SataNode(Port)});
}

EFI_HANDLE RecoveryMachine::DiskHandle(UINT16 Port) { return Sim.Handles().FindByDevicePath(SecondDiskPath(Port)); }

EFI_HANDLE RecoveryMachine::PartitionHandle(UINT16 Port, const Bytes &HdNode) {
  return Sim.Handles().FindByDevicePath(
      sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 1), sim::SataNode(Port), HdNode}));
}

EFI_HANDLE RecoveryMachine::GptVolumeHandle(UINT16 Port) {
  return PartitionHandle(Port, sim::GptHdNode(kOsPartition, 1, 34, 199));
}

std::vector<std::string> RecoveryMachine::Started() {
  std::vector<std::string> Out;
  for (const sim::ImageEvent &Event : Sim.LoadedImages().History()) {
    // The history holds other kinds of event too; only starts count here.
    if (Event.What == "StartImage") {
      Out.push_back(Event.Image);
    }
  }
  return Out;
}

UINT64 RecoveryMachine::HandleVariable(const std::u16string &Name) {
  auto Found = Sim.Variables().Find(Name, gPlatformVendorGuid);
  // A value of any other size reads as 0, just like a missing variable.
  if (!Found || Found->Data.size() != 8) {
    return 0;
  }
  UINT64 Value = 0;
  std::memcpy(&Value, Found->Data.data(), 8);
  return Value;
}

UINT32 RecoveryMachine::Attributes(const std::u16string &Name) {
  auto Found = Sim.Variables().Find(Name, gPlatformVendorGuid);
  return Found ? Found->Attributes : 0;
}

}  // namespace recovery_test

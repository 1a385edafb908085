/** @file
  Test fixture for the recovery boot: the boot-option board (a fixed disk
  with a FAT volume at Pci(0x17,0)) plus a second SATA controller at
  Pci(0x17,1) for the disks a test describes (GPT disks with volumes, MBR
  disks with NTFS partitions, self-encrypting drives), and the chipset's
  legacy region.
**/
#pragma once

#include <memory>
#include <string>

#include "support/BootOptionMachine.h"
#include "sim/devices/LegacyRegion.h"
#include "sim/devices/NtfsVolume.h"
#include "sim/devices/PartitionDriver.h"
#include "sim/devices/StorageSecurity.h"

namespace recovery_test {

using boot_test::LoaderImage;
using sim::Bytes;

// Unique GUIDs of GPT partitions in the tests.
constexpr EFI_GUID kOsPartition = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr EFI_GUID kDataPartition = {0x66666666, 0x7777, 0x8888, {0x99, 0x99, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};

class RecoveryMachine : public boot_test::BootOptionMachine {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Attaches a disk on the next port of the second controller.
  std::shared_ptr<sim::Medium> AttachDisk(Bytes Image, UINT32 BlockSize = 512);
  // A GPT disk with one basic-data partition (blocks 34-199) whose volume
  // holds Files; returns the volume's tree.
  std::shared_ptr<sim::FileTree> AttachGptDisk(const std::vector<std::u16string> &Files);
  // The same volume on an MBR partition (signature 0x4D42, blocks 64-191).
  std::shared_ptr<sim::FileTree> AttachMbrVolumeDisk(const std::vector<std::u16string> &Files);
  // A self-encrypting drive answering discovery with locking as given.
  std::shared_ptr<sim::SecurityDrive> AttachSecurityDrive(bool LockingEnabled, Bytes Image = Bytes(64 * 512, 0));

  // Boots the machine, starts the driver and connects every controller.
  void StartAndConnect();
  void ConnectAll();

  // Handles of the second controller's disks and their partitions.
  static Bytes SecondDiskPath(UINT16 Port);
  EFI_HANDLE DiskHandle(UINT16 Port);
  EFI_HANDLE PartitionHandle(UINT16 Port, const Bytes &HdNode);
  EFI_HANDLE GptVolumeHandle(UINT16 Port);

  // The 8-byte value in a handle variable (0 when absent), and its attributes.
  UINT64 HandleVariable(const std::u16string &Name);
  UINT32 Attributes(const std::u16string &Name);

  // A volume's tree holding a distinct loader at each path, each
  // registered so that its start is recorded in Runs.
  std::shared_ptr<sim::FileTree> TreeWith(const std::vector<std::u16string> &Files);
  // The names of the images started, in order.
  std::vector<std::string> Started();

  sim::LegacyRegionModel *Region = nullptr;
  sim::StorageController *Second = nullptr;
  // What the loaders made from now on return when started.
  EFI_STATUS LoaderStatus = EFI_LOAD_ERROR;

 private:
  UINT8 NextTag_ = 0x40;
};

}  // namespace recovery_test

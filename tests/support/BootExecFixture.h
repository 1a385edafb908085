/** @file
  The machine the boot execution tests describe: disks behind a SATA
  controller (MBR or GPT images, file trees on their volumes), USB sticks
  behind a USB host controller, firmware volumes, load-file devices; the
  driver's platform layer started on it. TearDown also fails a test that
  left a file open. Option is a boot option record over its own path and
  data, for the code that classifies or boots options.
**/
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bootmodel/BootEntry.h"
#include "sim/MachineTest.h"
#include "sim/devices/BlockDevice.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/FirmwareVolume.h"
#include "sim/devices/LoadFileDevice.h"
#include "sim/devices/PartitionDriver.h"
#include "sim/devices/StorageController.h"
#include "sim/devices/UsbHostController.h"

namespace bootexec_test {

using sim::Bytes;

// MBR disk images and the hard-drive nodes of their partitions.
using sim::MbrHdNode;
using sim::MbrImage;
using sim::MbrPartition;

// GPT disk images (protective MBR, one partition per unique GUID, first
// LBA, last LBA), their hard-drive nodes, and blocks written into images.
using sim::GptHdNode;
using sim::GptImage;
using sim::GptPartition;
using sim::PutBlock;

// A PE image: DOS header pointing at a PE header with this machine, magic
// and subsystem, padded to Size bytes.
Bytes PeImage(UINT16 Machine = 0x8664, UINT16 Subsystem = 10, UINT16 Magic = 0x020B, size_t Size = 1024);

// Joins paths made with path::Build into one multi-instance path.
Bytes MultiInstance(const std::vector<Bytes> &Instances);

// A boot option over its own copies of a path and optional data.
struct Option {
  Bytes Path;
  Bytes Data;
  BOOT_ENTRY Entry{};

  Option(Bytes P, UINT32 Flags = 0, Bytes OptionalData = {}, UINT32 Attributes = LOAD_OPTION_ACTIVE, UINTN Number = 1)
      : Path(std::move(P)), Data(std::move(OptionalData)) {
    Entry.Number = Number;
    Entry.Attributes = Attributes;
    Entry.DevicePath = Path.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
    Entry.OptionalData = Data.empty() ? nullptr : Data.data();
    Entry.OptionalDataLength = static_cast<UINT32>(Data.size());
    Entry.PlatformFlags = Flags;
    Entry.Signature = BOOT_ENTRY_SIGNATURE;
  }
  Option(const Option &Other) : Option(Other.Path, Other.Entry.PlatformFlags, Other.Data, Other.Entry.Attributes,
                                       Other.Entry.Number) {
    Entry.Signature = Other.Entry.Signature;
  }
  const BOOT_ENTRY *operator&() const { return &Entry; }
};

class BootExecTest : public sim::MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Boots the machine and starts the driver's platform layer on it.
  void StartDriver();

  // The storage stack's drivers and a SATA controller at Pci(0x17, 0).
  sim::StorageController &Sata();
  // Attaches a disk to the SATA controller; returns the medium.
  std::shared_ptr<sim::Medium> AttachDisk(Bytes Image, bool Removable = false);
  // PciRoot(0)/Pci(0x17,0)/Sata(Port) and the same with Node after it.
  Bytes DiskPath(UINT16 Port) const;
  Bytes PartitionPath(UINT16 Port, const Bytes &HdNode) const;
  // A file tree whose open files TearDown checks.
  std::shared_ptr<sim::FileTree> NewTree();

  // A pool copy of Path that the code under test may own.
  EFI_DEVICE_PATH_PROTOCOL *PoolPath(const Bytes &Path);
  static Bytes BytesOf(const EFI_DEVICE_PATH_PROTOCOL *Path);
  // A variable's bytes, or an empty vector when it is absent.
  Bytes VariableBytes(const std::u16string &Name, const EFI_GUID &Guid);
  UINT32 VariableAttributes(const std::u16string &Name, const EFI_GUID &Guid);

  sim::StorageController *Sata_ = nullptr;
  std::vector<std::shared_ptr<sim::FileTree>> Trees_;
};

}  // namespace bootexec_test

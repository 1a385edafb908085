/** @file
  The platform's partition driver: on a whole-disk Block I/O handle it reads
  the master boot record (and, behind a protective entry, the GUID partition
  table) and makes a child per partition, with a hard-drive media node and a
  Block I/O of its own over the partition's blocks. Entries that do not fit
  on the disk are passed over, as the firmware's driver does.
**/
#pragma once

#include <vector>

#include "sim/DriverModel.h"

namespace sim {

struct PartitionEntry {
  UINT32 Number = 0;  // from 1
  UINT64 StartLba = 0;
  UINT64 Blocks = 0;
  UINT8 Format = 0;         // 1 MBR, 2 GPT
  UINT8 SignatureType = 0;  // 1 MBR disk signature, 2 GUID
  UINT8 Signature[16] = {};
};

// The partitions a disk image describes (empty without a partition table).
std::vector<PartitionEntry> ReadPartitionTable(const Bytes &Image, UINT32 BlockSize);
// The hard-drive media node (4/1) of a partition.
Bytes HardDriveNode(const PartitionEntry &Entry);

// Builders for tests: a disk image of Blocks 512-byte blocks whose master
// boot record carries Signature and up to four primary partitions, and the
// hard-drive node of one of its partitions (number from 1).
struct MbrPartition {
  UINT32 StartLba;
  UINT32 Blocks;
  UINT8 Type = 0x07;
};
Bytes MbrImage(UINT32 Signature, const std::vector<MbrPartition> &Partitions, UINT32 Blocks = 256);
Bytes MbrHdNode(UINT32 Signature, UINT32 Number, UINT64 Start, UINT64 Blocks);

class PartitionDriver : public SimDriver {
 public:
  std::string Name() const override { return "PartitionDxe"; }
  bool Supported(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) override;
  EFI_STATUS Start(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) override;
};

}  // namespace sim

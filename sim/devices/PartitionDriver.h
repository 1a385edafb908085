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

// EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, the basic data partition, and
// C12A7328-F81F-11D2-BA4B-00A0C93EC93B, the EFI system partition.
constexpr EFI_GUID GPT_BASIC_DATA_TYPE = {0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};
constexpr EFI_GUID GPT_EFI_SYSTEM_TYPE = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};

struct PartitionEntry {
  UINT32 Number = 0;  // from 1
  UINT64 StartLba = 0;
  UINT64 Blocks = 0;
  UINT8 Format = 0;         // 1 MBR, 2 GPT
  UINT8 SignatureType = 0;  // 1 MBR disk signature, 2 GUID
  UINT8 Signature[16] = {};
  UINT8 TypeGuid[16] = {};  // GPT: the partition type GUID; MBR: zero
  UINT8 MbrType = 0;        // MBR: the partition type byte; GPT: zero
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

// A GPT disk image of Blocks 512-byte blocks: a protective MBR, the header
// at block 1 (entries from block 2, EntrySize bytes each) and one entry per
// partition. Type defaults to the basic-data type.
struct GptPartition {
  EFI_GUID Unique;
  UINT64 FirstLba;
  UINT64 LastLba;
  EFI_GUID Type = GPT_BASIC_DATA_TYPE;
};
Bytes GptImage(const std::vector<GptPartition> &Partitions, UINT32 Blocks = 256, UINT32 EntrySize = 128);
// The hard-drive node (number from 1) of a GPT partition.
Bytes GptHdNode(const EFI_GUID &Unique, UINT32 Number, UINT64 First, UINT64 Last);
// Writes Data into Image at 512-byte block Lba.
void PutBlock(Bytes &Image, UINT64 Lba, const Bytes &Data);

class PartitionDriver : public SimDriver {
 public:
  std::string Name() const override { return "PartitionDxe"; }
  bool Supported(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) override;
  EFI_STATUS Start(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) override;
};

}  // namespace sim

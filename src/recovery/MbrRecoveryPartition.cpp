/** @file
  Searching MBR disks for the NTFS partition labelled "QV_RECOVERY".
**/
#include "recovery/MbrRecoveryPartition.h"

#include "platform/protocols/BlockIo.h"
#include "platform/protocols/DiskInfo.h"
#include "platform/protocols/StorageSecurityCommand.h"
#include "recovery/LegacyRecoveryRecord.h"
#include "recovery/NtfsVolumeRecord.h"
#include "recovery/RecoveryVariables.h"
#include "recovery/RecoveryVolume.h"

static UINT32 Read32(const UINT8 *Bytes) {
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

// Count blocks from Lba into new pool; null when they do not lie on the
// medium, cannot be allocated or cannot be read.
static UINT8 *ReadBlocksToPool(EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_LBA Lba, UINT64 Count) {
  const EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  UINT64 BlockSize = Media->BlockSize;
  if (Count == 0 || Lba > Media->LastBlock || Count - 1 > Media->LastBlock - Lba ||
      Count > NTFS_MAX_RECORD_SIZE / MBR_MIN_BLOCK_SIZE + 1) {
    return nullptr;
  }
  UINTN Size = static_cast<UINTN>(Count * BlockSize);
  PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocateZeroPool(Size)));
  if (!Buffer || EFI_ERROR(BlockIo->ReadBlocks(BlockIo, Media->MediaId, Lba, Size, Buffer.Get()))) {
    return nullptr;
  }
  return Buffer.Release();
}

// Blocks covering the record: at least one block, and the larger of the
// block size and the record size.
static UINT64 RecordBlocks(UINT64 RecordSize, UINT64 BlockSize) {
  return RecordSize <= BlockSize ? 1 : (RecordSize + BlockSize - 1) / BlockSize;
}

static BOOLEAN PartitionHoldsLabel(EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_LBA Start) {
  PoolPtr<UINT8> BootSector(ReadBlocksToPool(BlockIo, Start, 1));
  if (!BootSector) {
    return FALSE;
  }
  EFI_LBA RecordLba = 0;
  UINT64 RecordSize = 0;
  if (EFI_ERROR(LocateNtfsVolumeRecord(BlockIo, BootSector.Get(), Start, &RecordLba, &RecordSize))) {
    return FALSE;
  }
  BootSector.Reset();
  UINT64 Blocks = RecordBlocks(RecordSize, BlockIo->Media->BlockSize);
  PoolPtr<UINT8> Record(ReadBlocksToPool(BlockIo, RecordLba, Blocks));
  return Record && HoldsRecoveryLabel(Record.Get(), static_cast<UINTN>(Blocks * BlockIo->Media->BlockSize));
}

BOOLEAN FindLabelledPartition(EFI_BLOCK_IO_PROTOCOL *BlockIo, const UINT8 *Sector0, UINT32 *StartLba) {
  for (UINTN Index = 0; Index < MBR_PARTITION_ENTRY_COUNT; Index++) {
    const UINT8 *Entry = Sector0 + MBR_PARTITION_ENTRIES_OFFSET + Index * MBR_PARTITION_ENTRY_SIZE;
    UINT8 Type = Entry[4];
    UINT32 Start = Read32(Entry + 8);
    if (Start == 0 || (Type != MBR_TYPE_NTFS && Type != MBR_TYPE_LINUX)) {
      continue;
    }
    if (PartitionHoldsLabel(BlockIo, Start)) {
      *StartLba = Start;
      return TRUE;
    }
  }
  return FALSE;
}

static BOOLEAN HasStorageSecurity(EFI_HANDLE Handle) {
  EFI_STORAGE_SECURITY_COMMAND_PROTOCOL *Security = nullptr;
  return !EFI_ERROR(HandleProtocol(Handle, &Security));
}

// The Block I/O of a device worth reading: Disk Info absent or present,
// and blocks that can hold a partition table.
static EFI_BLOCK_IO_PROTOCOL *SearchableBlockIo(EFI_HANDLE Handle) {
  EFI_DISK_INFO_PROTOCOL *DiskInfo = nullptr;
  EFI_STATUS Status = HandleProtocol(Handle, &DiskInfo);
  if (EFI_ERROR(Status) && Status != EFI_UNSUPPORTED) {
    return nullptr;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (EFI_ERROR(HandleProtocol(Handle, &BlockIo)) || BlockIo->Media == nullptr ||
      BlockIo->Media->BlockSize < MBR_MIN_BLOCK_SIZE) {
    return nullptr;
  }
  return BlockIo;
}

// TRUE when the disk holds the label; the legacy record then has its start.
static BOOLEAN DiskHoldsLabel(EFI_BLOCK_IO_PROTOCOL *BlockIo) {
  PoolPtr<UINT8> Sector0(ReadBlocksToPool(BlockIo, 0, 1));
  if (!Sector0) {
    return FALSE;
  }
  UINT32 Start = 0;
  if (!FindLabelledPartition(BlockIo, Sector0.Get(), &Start)) {
    return FALSE;
  }
  SetLegacyRecoveryRecord(LEGACY_RECOVERY_SET_START_LBA, Start);
  return TRUE;
}

namespace {

// What the search keeps besides the labelled disk it looks for: the first
// self-encrypting MBR disk.
struct MBR_SEARCH {
  EFI_HANDLE *Encrypted;
};

}  // namespace

// TRUE when the disk at Handle holds the label; notes the first
// self-encrypting MBR disk on the way.
static BOOLEAN IsLabelledDisk(EFI_HANDLE Handle, const VOID *Context) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = SearchableBlockIo(Handle);
  if (BlockIo == nullptr) {
    return FALSE;
  }
  EFI_HANDLE *Encrypted = static_cast<const MBR_SEARCH *>(Context)->Encrypted;
  if (*Encrypted == nullptr && !IsGptPartitionHandle(Handle) && HasStorageSecurity(Handle)) {
    *Encrypted = Handle;
  }
  return DiskHoldsLabel(BlockIo);
}

BOOLEAN FindMbrRecoveryPartition() {
  SetLegacyRecoveryRecord(LEGACY_RECOVERY_RESET, 0);
  // The labelled disk, or else the first self-encrypting MBR disk.
  EFI_HANDLE Encrypted = nullptr;
  const MBR_SEARCH Search = {&Encrypted};
  EFI_HANDLE Target = FindFirstHandle(gEfiBlockIoProtocolGuid, IsLabelledDisk, &Search);
  if (Target == nullptr) {
    Target = Encrypted;
  }
  if (Target == nullptr) {
    return FALSE;
  }
  return !EFI_ERROR(WriteRecoveryHandleVariable(MBR_RECOVERY_HANDLE_NAME, Target));
}

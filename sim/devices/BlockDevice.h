/** @file
  Block devices over byte images. A Medium is the disk, stick or disc
  itself: its bytes, its block size, whether it is present, and the file
  trees of the volumes on it (by partition number, 0 for a medium without a
  partition table). It survives resets. A BlockDevice is one Block I/O
  instance of a boot, on the whole medium or on one partition of it.

  ReadBlocks behaves as a disk driver's does: no medium, NO_MEDIA; a medium
  exchanged since the caller looked, MEDIA_CHANGED (and the media record
  now describes the new one; on the whole medium the driver also reinstalls
  its Block I/O, so the partition and file-system drivers are stopped and
  the handle is connected again, as the firmware core does for a reinstall); a size that is not a whole number of blocks,
  BAD_BUFFER_SIZE; blocks beyond the last, INVALID_PARAMETER.
**/
#pragma once

#include <map>
#include <memory>

#include "platform/protocols/BlockIo.h"
#include "sim/Common.h"

namespace sim {

class Machine;
class FileTree;
struct SecurityDrive;

struct Medium {
  Bytes Data;
  UINT32 BlockSize = 512;
  bool Removable = false;
  bool Present = true;
  bool ReadOnly = false;
  UINT32 MediaId = 1;
  // Volumes with a file system, by partition number (0: the whole medium).
  std::map<UINT32, std::shared_ptr<FileTree>> Volumes;
  // A drive that answers security protocol commands (a self-encrypting
  // drive, say); its controller's driver publishes them on the disk.
  std::shared_ptr<SecurityDrive> Security;
  // Blocks read from this medium through any of its Block I/O instances.
  uint64_t BlocksRead = 0;
  uint64_t ReadCalls = 0;

  UINT64 BlockCount() const { return Data.size() / BlockSize; }
  // Puts another medium in the drive (a new MediaId).
  void Exchange(Bytes NewData);
};

class BlockDevice {
 public:
  // A view of Blocks blocks from FirstLba; Blocks 0 means the whole medium.
  BlockDevice(std::shared_ptr<Medium> Disk, UINT64 FirstLba, UINT64 Blocks, bool Partition, UINT32 PartitionNumber);
  ~BlockDevice();
  BlockDevice(const BlockDevice &) = delete;
  BlockDevice &operator=(const BlockDevice &) = delete;

  EFI_BLOCK_IO_PROTOCOL *Protocol() { return &Protocol_; }
  const std::shared_ptr<Medium> &Disk() const { return Disk_; }
  bool IsPartition() const { return Partition_; }
  UINT32 PartitionNumber() const { return PartitionNumber_; }
  UINT64 FirstLba() const { return FirstLba_; }
  // The file tree of the volume on this device, if it holds one.
  std::shared_ptr<FileTree> Volume() const;

  // The model behind a Block I/O interface, when it is one of ours.
  static BlockDevice *From(const VOID *Interface);
  // Installs a new BlockDevice (kept for the boot) on Handle.
  static BlockDevice &Install(Machine &M, EFI_HANDLE Handle, std::shared_ptr<Medium> Disk, UINT64 FirstLba = 0,
                              UINT64 Blocks = 0, bool Partition = false, UINT32 PartitionNumber = 0);

 private:
  static EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                      VOID *Buffer);
  static EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                       const VOID *Buffer);
  static EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL *This);
  EFI_STATUS Read(UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer);
  // Brings the media record up to date with the medium in the drive; true
  // when it changed.
  bool RefreshMedia();

  EFI_BLOCK_IO_PROTOCOL Protocol_{};  // first: the interface pointer leads back here
  EFI_BLOCK_IO_MEDIA Media_{};
  std::shared_ptr<Medium> Disk_;
  // Stops the drivers above the medium and connects the handle again.
  VOID ReportMediaChange();

  EFI_HANDLE Handle_ = nullptr;
  UINT64 FirstLba_;
  UINT64 Blocks_;
  bool Partition_;
  UINT32 PartitionNumber_;
};

}  // namespace sim

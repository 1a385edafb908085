/** @file
  Block I/O over byte images.
**/
#include "sim/devices/BlockDevice.h"

#include <cstring>
#include <unordered_set>

#include "sim/Machine.h"

namespace sim {

namespace {

// Live models, so that From never mistakes another driver's table for one.
std::unordered_set<const void *> &LiveDevices() {
  // Built on the first call, so it exists before the first constructor inserts into it.
  static std::unordered_set<const void *> Live;
  return Live;
}

BlockDevice *Self(EFI_BLOCK_IO_PROTOCOL *This) { return BlockDevice::From(This); }

}  // namespace

// Only the bytes, presence and id change. Volumes and BlockSize keep their values, so a caller
// putting in a disk with another layout has to set them as well.
void Medium::Exchange(Bytes NewData) {
  Data = std::move(NewData);
  Present = true;
  MediaId++;
}

BlockDevice::BlockDevice(std::shared_ptr<Medium> Disk, UINT64 FirstLba, UINT64 Blocks, bool Partition,
                         UINT32 PartitionNumber)
    : Disk_(std::move(Disk)), FirstLba_(FirstLba), Blocks_(Blocks), Partition_(Partition),
      PartitionNumber_(PartitionNumber) {
  Protocol_.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  Protocol_.Media = &Media_;
  Protocol_.Reset = &BlockDevice::Reset;
  Protocol_.ReadBlocks = &BlockDevice::ReadBlocks;
  Protocol_.WriteBlocks = &BlockDevice::WriteBlocks;
  Protocol_.FlushBlocks = &BlockDevice::FlushBlocks;
  Media_.MediaId = Disk_->MediaId;
  // The result is ignored: MediaPresent starts at 0, so a present medium counts as changed here
  // although no caller has seen an earlier record.
  RefreshMedia();
  LiveDevices().insert(this);
}

// Once erased, a later object at the same address is not taken for this device.
BlockDevice::~BlockDevice() { LiveDevices().erase(this); }

// Looks the pointer up without dereferencing it, so a foreign table or a stale pointer gives null.
// The cast holds only while Protocol_ stays the first member and the class has no virtual
// functions.
BlockDevice *BlockDevice::From(const VOID *Interface) {
  // The protocol is the first member, so the interface is the model's address.
  if (Interface == nullptr || LiveDevices().count(Interface) == 0) {
    return nullptr;
  }
  return static_cast<BlockDevice *>(const_cast<VOID *>(Interface));
}

BlockDevice &BlockDevice::Install(Machine &M, EFI_HANDLE Handle, std::shared_ptr<Medium> Disk, UINT64 FirstLba,
                                  UINT64 Blocks, bool Partition, UINT32 PartitionNumber) {
  BlockDevice &Device = M.Keep<BlockDevice>(std::move(Disk), FirstLba, Blocks, Partition, PartitionNumber);
  // Set before the protocol is published, because ReportMediaChange does nothing while the handle
  // is null.
  Device.Handle_ = Handle;
  M.InstallProtocol(Handle, gEfiBlockIoProtocolGuid, Device.Protocol());
  return Device;
}

std::shared_ptr<FileTree> BlockDevice::Volume() const {
  if (!Disk_->Present) {
    return nullptr;
  }
  auto Found = Disk_->Volumes.find(Partition_ ? PartitionNumber_ : 0);
  return Found == Disk_->Volumes.end() ? nullptr : Found->second;
}

bool BlockDevice::RefreshMedia() {
  // Compared before the record is overwritten below. Only the id and presence count as a change; a
  // new ReadOnly or BlockSize is copied without being reported.
  bool Changed = Media_.MediaId != Disk_->MediaId || Media_.MediaPresent != (Disk_->Present ? 1 : 0);
  UINT64 Blocks = Blocks_ != 0 ? Blocks_ : Disk_->BlockCount();
  Media_.MediaId = Disk_->MediaId;
  Media_.RemovableMedia = Disk_->Removable;
  Media_.MediaPresent = Disk_->Present;
  Media_.LogicalPartition = Partition_;
  Media_.ReadOnly = Disk_->ReadOnly;
  Media_.BlockSize = Disk_->BlockSize;
  Media_.IoAlign = 0;
  // LastBlock is an index: 64 blocks give 63. An empty medium also gives 0, so Read needs its own
  // check against the image size.
  Media_.LastBlock = Blocks == 0 ? 0 : Blocks - 1;
  Media_.LogicalBlocksPerPhysicalBlock = 1;
  return Changed;
}

VOID BlockDevice::ReportMediaChange() {
  // A partition only updates its own record; the whole-medium device does the reconnecting for the
  // disk.
  if (Partition_ || Handle_ == nullptr) {
    return;
  }
  Machine &M = Machine::Current();
  // The drivers above are stopped before the reinstall and connected again after it. RefreshMedia
  // has already run, so reads made while connecting see the new record and do not report the same
  // change again.
  M.Drivers().Disconnect(Handle_, nullptr, nullptr);
  M.Handles().Reinstall(Handle_, &gEfiBlockIoProtocolGuid, &Protocol_, &Protocol_);
  M.Drivers().Connect(Handle_, nullptr, nullptr, TRUE);
}

EFI_STATUS BlockDevice::Read(UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer) {
  // The first read after a change fails even if the caller passes the new id. Each device has its
  // own record, so every view of the medium reports the change once for itself.
  if (RefreshMedia()) {
    ReportMediaChange();
    return Disk_->Present ? EFI_MEDIA_CHANGED : EFI_NO_MEDIA;
  }
  if (!Disk_->Present) {
    return EFI_NO_MEDIA;
  }
  if (MediaId != Media_.MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (BufferSize % Media_.BlockSize != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT64 Count = BufferSize / Media_.BlockSize;
  // Testing Lba first keeps the subtraction from wrapping. With LastBlock 63 and Lba 60, 63 - 60 +
  // 1 allows 4 blocks, and a Count of 5 is refused.
  if (Lba > Media_.LastBlock || Count > Media_.LastBlock - Lba + 1) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Offset = static_cast<size_t>((FirstLba_ + Lba) * Media_.BlockSize);
  // A partition's block count is fixed at construction, so its range can reach past the end of a
  // shorter image exchanged later. That ends here rather than in the copy.
  if (Offset + BufferSize > Disk_->Data.size()) {
    return EFI_DEVICE_ERROR;
  }
  std::memcpy(Buffer, Disk_->Data.data() + Offset, BufferSize);
  Disk_->BlocksRead += Count;
  Disk_->ReadCalls++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockDevice::Reset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN) {
  Machine::Current().Record("BlockIo.Reset");
  return Self(This) != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI BlockDevice::ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize,
                                         VOID *Buffer) {
  Machine::Current().Record("BlockIo.ReadBlocks", "lba=" + std::to_string(Lba) + " size=" + std::to_string(BufferSize));
  // The call is recorded before the fault is applied, so failed reads show in the log too. A fault
  // returns before RefreshMedia, which leaves a pending media change for the next read.
  if (auto Fault = Machine::Current().InjectedFault("BlockIo.ReadBlocks")) {
    return *Fault;
  }
  BlockDevice *Device = Self(This);
  return Device != nullptr ? Device->Read(MediaId, Lba, BufferSize, Buffer) : EFI_INVALID_PARAMETER;
}

// Refuses every write without looking at the arguments, so code under test cannot alter the image
// through Block I/O.
EFI_STATUS EFIAPI BlockDevice::WriteBlocks(EFI_BLOCK_IO_PROTOCOL *, UINT32, EFI_LBA, UINTN, const VOID *) {
  Machine::Current().Record("BlockIo.WriteBlocks");
  return EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI BlockDevice::FlushBlocks(EFI_BLOCK_IO_PROTOCOL *) {
  Machine::Current().Record("BlockIo.FlushBlocks");
  return EFI_SUCCESS;
}

}  // namespace sim

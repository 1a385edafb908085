/** @file
  Whether the disk a boot option names holds a BitLocker-encrypted volume.
**/
#include "classify/EncryptedDisk.h"

#include "bootmodel/OptionKinds.h"
#include "paths/ShortFormExpansion.h"
#include "platform/PathComparison.h"
#include "platform/PathNodes.h"

constexpr UINTN SECTOR_SIZE = 512;

// Master boot record: four 16-byte partition entries from 0x1BE, each with
// its little-endian starting LBA at byte 8.
constexpr UINTN MBR_PARTITION_START_OFFSET = 0x1C6;
constexpr UINTN MBR_PARTITION_ENTRY_SIZE = 16;
constexpr UINTN MBR_PARTITION_COUNT = 4;

// BitLocker volume boot sector: the OEM name "-FVE-FS-" at byte 3, and the
// fields a FAT or NTFS boot sector would use zeroed.
constexpr UINT8 FVE_OEM_NAME[8] = {'-', 'F', 'V', 'E', '-', 'F', 'S', '-'};
constexpr UINTN FVE_OEM_NAME_OFFSET = 3;
constexpr UINTN FVE_ZERO_BYTES_OFFSET = 14;
constexpr UINTN FVE_ZERO_BYTES_LENGTH = 7;
constexpr UINTN FVE_ZERO_WORD_OFFSET = 22;
constexpr UINTN FVE_ZERO_DWORD_OFFSET = 32;

BOOLEAN IsEncryptedVolumeBootSector(const UINT8 *Sector) {
  if (Sector == nullptr || CompareMem(Sector + FVE_OEM_NAME_OFFSET, FVE_OEM_NAME, sizeof(FVE_OEM_NAME)) != 0) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < FVE_ZERO_BYTES_LENGTH; Index++) {
    if (Sector[FVE_ZERO_BYTES_OFFSET + Index] != 0) {
      return FALSE;
    }
  }
  return ReadUnaligned16(Sector + FVE_ZERO_WORD_OFFSET) == 0 && ReadUnaligned32(Sector + FVE_ZERO_DWORD_OFFSET) == 0;
}

static BOOLEAN ReadSector(EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_LBA Lba, UINT8 *Sector) {
  return !EFI_ERROR(BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, Lba, SECTOR_SIZE, Sector));
}

BOOLEAN DiskHasEncryptedVolume(EFI_BLOCK_IO_PROTOCOL *BlockIo) {
  if (BlockIo == nullptr || BlockIo->Media == nullptr) {
    return FALSE;
  }
  // Sector 0, then the first sector of the partition looked at.
  PoolPtr<UINT8> Sectors(static_cast<UINT8 *>(AllocateZeroPool(2 * SECTOR_SIZE)));
  if (!Sectors || !ReadSector(BlockIo, 0, Sectors.Get())) {
    return FALSE;
  }
  const UINT8 *First = Sectors.Get();
  UINT8 *Volume = Sectors.Get() + SECTOR_SIZE;
  BOOLEAN SawEmptyEntry = FALSE;
  for (UINTN Index = 0; Index < MBR_PARTITION_COUNT; Index++) {
    UINT32 Start = ReadUnaligned32(First + MBR_PARTITION_START_OFFSET + Index * MBR_PARTITION_ENTRY_SIZE);
    SawEmptyEntry = SawEmptyEntry || Start == 0;
    if (ReadSector(BlockIo, Start, Volume) && IsEncryptedVolumeBootSector(Volume)) {
      return TRUE;
    }
  }
  // Four used entries: sector 0 is a volume boot sector, not a partition
  // table (a volume without partitioning).
  return !SawEmptyEntry && IsEncryptedVolumeBootSector(First);
}

// A copy of Path ending where its first hard-drive node was: the whole disk.
static EFI_DEVICE_PATH_PROTOCOL *DiskPartOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath(Path);
  auto *HardDrive = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(FindPathNode(Copy, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP));
  if (HardDrive != nullptr) {
    SetDevicePathEndNode(HardDrive);
  }
  return Copy;
}

// The option's path as a full path: a short form is expanded.
static EFI_DEVICE_PATH_PROTOCOL *FullOptionPath(const BOOT_ENTRY *Entry) {
  EFI_DEVICE_PATH_PROTOCOL *Path = DuplicateDevicePath(Entry->DevicePath);
  if (PathStartsWith(Path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
    ExpandShortHdPath(&Path);
  }
  return Path;
}

static BOOLEAN DeviceMatchesOption(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const BOOT_ENTRY *Entry,
                                   const EFI_DEVICE_PATH_PROTOCOL *OptionPath) {
  if (IsLegacyOption(Entry)) {
    return PathMatchesDevice(DevicePath, NextDevicePathNode(Entry->DevicePath));
  }
  DevicePathPtr Disk(DiskPartOf(DevicePath));
  return Disk && PathMatchesDevice(Disk.Get(), OptionPath);
}

// The option's full path, made when the search looks at its first block
// device (a path expanded before the handles are listed would change the
// order of the firmware calls) and kept for the others: it does not depend
// on the device compared.
struct SEARCHED_OPTION_PATH {
  BOOLEAN Made;
  DevicePathPtr Path;
};

// The search's context: the option and its full path.
struct DISK_SEARCH {
  const BOOT_ENTRY *Entry;
  SEARCHED_OPTION_PATH *OptionPath;
};

// A fixed disk that the option names and that holds an encrypted volume.
static BOOLEAN IsEncryptedOptionDisk(EFI_HANDLE Handle, const VOID *Context) {
  const auto *Search = static_cast<const DISK_SEARCH *>(Context);
  SEARCHED_OPTION_PATH &OptionPath = *Search->OptionPath;
  if (!OptionPath.Made) {
    OptionPath.Made = TRUE;
    OptionPath.Path.Reset(IsLegacyOption(Search->Entry) ? nullptr : FullOptionPath(Search->Entry));
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromHandle(Handle);
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (DevicePath == nullptr || !DeviceMatchesOption(DevicePath, Search->Entry, OptionPath.Path.Get()) ||
      EFI_ERROR(HandleProtocol(Handle, &BlockIo)) || BlockIo->Media == nullptr ||
      BlockIo->Media->RemovableMedia == 1) {
    return FALSE;
  }
  return DiskHasEncryptedVolume(BlockIo);
}

BOOLEAN OptionTargetsEncryptedDisk(const BOOT_ENTRY *Entry) {
  if (Entry == nullptr || GetDevicePathSize(Entry->DevicePath) == 0) {
    return FALSE;
  }
  SEARCHED_OPTION_PATH OptionPath = {FALSE, {}};
  const DISK_SEARCH Search = {Entry, &OptionPath};
  return FindFirstHandle(gEfiBlockIoProtocolGuid, IsEncryptedOptionDisk, &Search) != nullptr;
}

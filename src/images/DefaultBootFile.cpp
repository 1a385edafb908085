/** @file
  FindDefaultBootFileHandle and ReadDefaultFileHeaders: the volume whose
  "\EFI\BOOT\BOOTX64.EFI" this machine can boot.
**/
#include "images/DefaultBootFile.h"

#include "bootmodel/OptionKinds.h"
#include "images/FileAccess.h"
#include "platform/PathComparison.h"
#include "platform/PathNodes.h"
#include "platform/protocols/BlockIo.h"

// Reading the first block makes a removable drive notice a new medium and
// its partition driver publish the volumes on it.
static VOID ReadFirstBlock(EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  // A block size of zero would leave nothing to allocate or read, so such a device is passed over
  // like one without media information.
  if (EFI_ERROR(HandleProtocol(Handle, &BlockIo)) || BlockIo->Media == nullptr || BlockIo->Media->BlockSize == 0) {
    return;
  }
  PoolPtr<UINT8> Block(static_cast<UINT8 *>(AllocatePool(BlockIo->Media->BlockSize)));
  if (Block) {
    // Neither the status nor the data is looked at. Only the access matters, and after a failed
    // read the search simply goes on with the volumes that exist.
    BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, BlockIo->Media->BlockSize, Block.Get());
  }
}

// Connects the device Path names so that the volumes on it exist.
static VOID PrepareDevice(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  EFI_HANDLE Disk = LocateHandleOnPath(gEfiBlockIoProtocolGuid, Path);
  if (Disk != nullptr) {
    // Connecting recursively comes before the read, so that the partition and file system drivers
    // are already bound when a medium change shows up.
    gBS->ConnectController(Disk, nullptr, nullptr, TRUE);
    ReadFirstBlock(Disk);
    return;
  }
  if (LocateHandleOnPath(gEfiSimpleFileSystemProtocolGuid, Path) != nullptr) {
    return;
  }
  // With neither a disk nor a volume on the path, whatever device handle it leads to is connected,
  // which may produce volumes.
  EFI_HANDLE Device = LocateHandleOnPath(gEfiDevicePathProtocolGuid, Path);
  if (Device != nullptr) {
    gBS->ConnectController(Device, nullptr, nullptr, TRUE);
  }
}

static BOOLEAN HasProtocol(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  VOID *Interface = nullptr;
  return !EFI_ERROR(HandleProtocolByGuid(Handle, Protocol, &Interface));
}

// A volume on USB is searched even when it carries the skip marker.
static BOOLEAN IsSearchedVolume(EFI_HANDLE Volume, const EFI_DEVICE_PATH_PROTOCOL *VolumePath) {
  return PathHasUsbNode(VolumePath) || !HasProtocol(Volume, gSkipDefaultBootVolumeGuid);
}

static BOOLEAN IsUnderPath(const EFI_DEVICE_PATH_PROTOCOL *VolumePath, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // The end node is left out of the comparison because a volume's path usually goes on where Path
  // stops: a disk's path matches that of a partition on it.
  return PathHasPrefix(VolumePath, Path, PathLengthWithoutEnd(Path));
}

BOOLEAN IsBootableApplicationHeader(const UINT8 *PeHeader) {
  UINT16 Machine = ReadUnaligned16(PeHeader + PE_MACHINE_OFFSET);
  // The subsystem lies at 92 in both header formats: 4 bytes of signature, 20 of file header and
  // 68 into the optional header.
  return (Machine == MACHINE_X64 || Machine == MACHINE_EBC) &&
         ReadUnaligned16(PeHeader + PE_SUBSYSTEM_OFFSET) == SUBSYSTEM_EFI_APPLICATION;
}

static BOOLEAN HasBootableDefaultFile(EFI_HANDLE Volume) {
  UINT8 DosHeader[DOS_HEADER_SIZE];
  UINT8 PeHeader[PE_HEADER_SIZE];
  // The headers are uninitialized stack memory until the read succeeds, so the order of the two
  // tests matters.
  return !EFI_ERROR(ReadDefaultFileHeaders(Volume, DosHeader, PeHeader)) && IsBootableApplicationHeader(PeHeader);
}

EFI_HANDLE FindDefaultBootFileHandle(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (GetDevicePathSize(Path) == 0) {
    return nullptr;
  }
  // This must precede the search, which sees only the volumes that exist by then.
  PrepareDevice(Path);
  return FindFirstVolume(
      [](EFI_HANDLE Volume, const VOID *Context) -> BOOLEAN {
        EFI_DEVICE_PATH_PROTOCOL *VolumePath = DevicePathFromHandle(Volume);
        // The file is opened last, only on volumes that pass both path tests.
        return IsSearchedVolume(Volume, VolumePath) &&
               IsUnderPath(VolumePath, static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Context)) &&
               HasBootableDefaultFile(Volume);
      },
      Path);
}

static BOOLEAN IsValidDosHeader(const UINT8 *DosHeader, UINT64 FileSize) {
  // Only the start of the PE header is checked here. With a 4096-byte file, offset 4096 fails,
  // while 4095 passes and the short read that follows gives EFI_LOAD_ERROR.
  return ReadUnaligned16(DosHeader + DOS_SIGNATURE_OFFSET) == DOS_SIGNATURE &&
         ReadUnaligned32(DosHeader + DOS_PE_OFFSET_OFFSET) < FileSize;
}

static BOOLEAN IsValidPeHeader(const UINT8 *PeHeader) {
  UINT16 Magic = ReadUnaligned16(PeHeader + PE_OPTIONAL_MAGIC_OFFSET);
  return ReadUnaligned32(PeHeader + PE_SIGNATURE_OFFSET) == PE_SIGNATURE &&
         (Magic == PE32_MAGIC || Magic == PE32_PLUS_MAGIC);
}

// A first guess at the size of the file's EFI_FILE_INFO, name included.
constexpr UINTN FILE_INFO_FIRST_SIZE = 280;

EFI_STATUS ReadDefaultFileHeaders(EFI_HANDLE FileSystem, UINT8 *DosHeader, UINT8 *PeHeader) {
  // Both owners close their files on every return, File before Root.
  FILE_OWNER Root;
  FILE_OWNER File;
  EFI_STATUS Status = OpenVolumeOfHandle(FileSystem, &Root);
  if (!EFI_ERROR(Status)) {
    Status = OpenForReading(Root.Get(), DEFAULT_BOOT_FILE_NAME, &File);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolPtr<EFI_FILE_INFO> Info;
  Status = GetFileInfo(File.Get(), FILE_INFO_FIRST_SIZE, Info.Out());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadExactly(File.Get(), DOS_HEADER_SIZE, DosHeader);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IsValidDosHeader(DosHeader, Info->FileSize)) {
    return EFI_LOAD_ERROR;
  }
  Status = File.Get()->SetPosition(File.Get(), ReadUnaligned32(DosHeader + DOS_PE_OFFSET_OFFSET));
  if (!EFI_ERROR(Status)) {
    // 264 bytes are 4 + 20 + 240, the PE32+ size, and are demanded of a PE32 file too.
    Status = ReadExactly(File.Get(), PE_HEADER_SIZE, PeHeader);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return IsValidPeHeader(PeHeader) ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

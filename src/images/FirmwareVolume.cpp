/** @file
  Firmware-volume file paths and section reads.
**/
#include "images/FirmwareVolume.h"

#include "platform/PathNodes.h"
#include "platform/protocols/FirmwareVolume2.h"

EFI_HANDLE GetDriverFvHandle() {
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (EFI_ERROR(HandleProtocol(gImageHandle, &Image))) {
    return nullptr;
  }
  return Image->DeviceHandle;
}

const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *AsFvFileNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (DevicePathType(Node) != MEDIA_DEVICE_PATH || DevicePathSubType(Node) != MEDIA_PIWG_FW_FILE_DP ||
      DevicePathNodeLength(Node) < sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    return nullptr;
  }
  return reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Node);
}

EFI_DEVICE_PATH_PROTOCOL *AppendFvFileNode(const EFI_DEVICE_PATH_PROTOCOL *VolumePath, const EFI_GUID *FileGuid) {
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH FileNode = {};
  FileNode.Header.Type = MEDIA_DEVICE_PATH;
  FileNode.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&FileNode.Header, sizeof(FileNode));
  CopyGuid(&FileNode.FvFileName, FileGuid);
  return AppendDevicePathNode(VolumePath, &FileNode.Header);
}

const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *FvFileNodeOnPath(const EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Volume) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  *Volume = LocateHandleOnPath(gEfiFirmwareVolume2ProtocolGuid, Path, &Remaining);
  return *Volume != nullptr ? AsFvFileNode(Remaining) : nullptr;
}

enum class FV_PATH_STATE { NoVolume, HoldsFile, LacksFile };

// Whether a firmware volume answers for Path and holds the file its
// remaining node names; the file's size is asked, nothing is read.
static FV_PATH_STATE CheckFvPath(EFI_DEVICE_PATH_PROTOCOL *Path) {
  EFI_HANDLE Handle = nullptr;
  const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *File = FvFileNodeOnPath(Path, &Handle);
  if (Handle == nullptr) {
    return FV_PATH_STATE::NoVolume;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  if (File == nullptr || EFI_ERROR(HandleProtocol(Handle, &Volume))) {
    return FV_PATH_STATE::LacksFile;
  }
  EFI_GUID Name = File->FvFileName;
  UINTN Size = 0;
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  UINT32 AuthStatus = 0;
  if (EFI_ERROR(Volume->ReadFile(Volume, &Name, nullptr, &Size, &Type, &Attributes, &AuthStatus))) {
    return FV_PATH_STATE::LacksFile;
  }
  return FV_PATH_STATE::HoldsFile;
}

// The volume's path with FileNode appended, when that volume holds the file.
static EFI_DEVICE_PATH_PROTOCOL *CandidateOnVolume(EFI_HANDLE Volume, const EFI_DEVICE_PATH_PROTOCOL *FileNode) {
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = DevicePathFromHandle(Volume);
  if (Volume == nullptr || VolumePath == nullptr) {
    return nullptr;
  }
  DevicePathPtr Candidate(AppendDevicePathNode(VolumePath, FileNode));
  if (!Candidate || CheckFvPath(Candidate.Get()) != FV_PATH_STATE::HoldsFile) {
    return nullptr;
  }
  return Candidate.Release();
}

// The first firmware volume for which Try(Volume, Context) answers TRUE:
// this driver's own volume first, then the others in handle order; null
// when none does.
typedef BOOLEAN (*TRY_VOLUME)(EFI_HANDLE Volume, VOID *Context);
static EFI_HANDLE FindVolume(TRY_VOLUME Try, VOID *Context) {
  EFI_HANDLE OwnVolume = GetDriverFvHandle();
  if (Try(OwnVolume, Context)) {
    return OwnVolume;
  }
  const struct OTHER_VOLUMES {
    EFI_HANDLE OwnVolume;
    TRY_VOLUME Try;
    VOID *Context;
  } Others = {OwnVolume, Try, Context};
  return FindFirstHandle(
      gEfiFirmwareVolume2ProtocolGuid,
      [](EFI_HANDLE Volume, const VOID *Search) -> BOOLEAN {
        const auto *Wanted = static_cast<const OTHER_VOLUMES *>(Search);
        return Volume != Wanted->OwnVolume && Wanted->Try(Volume, Wanted->Context);
      },
      &Others);
}

// Exactly a memory-mapped node, a firmware-volume file node and the end.
static BOOLEAN IsMemoryMappedFvFilePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (!PathStartsWith(Path, HARDWARE_DEVICE_PATH, HW_MEMMAP_DP)) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *FileNode = NextDevicePathNode(Path);
  return !IsDevicePathEndType(FileNode) && AsFvFileNode(FileNode) != nullptr &&
         IsDevicePathEnd(NextDevicePathNode(FileNode));
}

VOID FixupFvFilePath(EFI_DEVICE_PATH_PROTOCOL **Path) {
  if (!IsMemoryMappedFvFilePath(*Path)) {
    return;
  }
  switch (CheckFvPath(*Path)) {
    case FV_PATH_STATE::HoldsFile:
      return;
    case FV_PATH_STATE::LacksFile:
      FreePool(*Path);
      *Path = nullptr;
      return;
    case FV_PATH_STATE::NoVolume:
      break;
  }
  // The volume the path was recorded for has moved (a memory-mapped volume
  // at another address, say): look for the file on the volumes present.
  const EFI_DEVICE_PATH_PROTOCOL *FileNode = NextDevicePathNode(*Path);
  struct CANDIDATE_SEARCH {
    const EFI_DEVICE_PATH_PROTOCOL *FileNode;
    EFI_DEVICE_PATH_PROTOCOL *Found;
  } Search = {FileNode, nullptr};
  FindVolume(
      [](EFI_HANDLE Volume, VOID *Context) -> BOOLEAN {
        auto *Wanted = static_cast<CANDIDATE_SEARCH *>(Context);
        Wanted->Found = CandidateOnVolume(Volume, Wanted->FileNode);
        return Wanted->Found != nullptr;
      },
      &Search);
  if (Search.Found != nullptr) {
    FreePool(*Path);
    *Path = Search.Found;
  }
}

EFI_STATUS ReadFvSection(EFI_HANDLE FvHandle, const EFI_GUID *FileGuid, UINT8 SectionType, VOID **Buffer,
                         UINTN *Size, UINT32 *AuthStatus) {
  *Buffer = nullptr;
  *Size = 0;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  if (FvHandle == nullptr || EFI_ERROR(HandleProtocol(FvHandle, &Volume))) {
    return EFI_NOT_FOUND;
  }
  return Volume->ReadSection(Volume, FileGuid, SectionType, 0, Buffer, Size, AuthStatus);
}

// The first volume, this driver's own first, holding a section of the given
// type for FileGuid; the section is returned in *Buffer and *Size.
static EFI_HANDLE FindVolumeWithSection(const EFI_GUID *FileGuid, UINT8 SectionType, VOID **Buffer, UINTN *Size) {
  struct SECTION_SEARCH {
    const EFI_GUID *FileGuid;
    UINT8 SectionType;
    VOID **Buffer;
    UINTN *Size;
  } Search = {FileGuid, SectionType, Buffer, Size};
  EFI_HANDLE Volume = FindVolume(
      [](EFI_HANDLE Candidate, VOID *Context) -> BOOLEAN {
        auto *Wanted = static_cast<SECTION_SEARCH *>(Context);
        UINT32 AuthStatus = 0;
        if (!EFI_ERROR(ReadFvSection(Candidate, Wanted->FileGuid, Wanted->SectionType, Wanted->Buffer, Wanted->Size,
                                     &AuthStatus))) {
          return TRUE;
        }
        FreePool(*Wanted->Buffer);
        *Wanted->Buffer = nullptr;
        return FALSE;
      },
      &Search);
  if (Volume == nullptr) {
    *Size = 0;
  }
  return Volume;
}

EFI_STATUS ReadRawSectionFromAnyFv(const EFI_GUID *FileGuid, VOID **Buffer, UINTN *Size) {
  return FindVolumeWithSection(FileGuid, EFI_SECTION_RAW, Buffer, Size) != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS GetFvFileDevicePath(const EFI_GUID *FileGuid, EFI_DEVICE_PATH_PROTOCOL **Path) {
  *Path = nullptr;
  UINTN Size = 0;
  VOID *Image = nullptr;
  // The image itself is not needed: reading it proves the file is there.
  EFI_HANDLE Volume = FindVolumeWithSection(FileGuid, EFI_SECTION_PE32, &Image, &Size);
  FreePool(Image);
  if (Volume == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  EFI_STATUS Status = HandleProtocol(Volume, &VolumePath);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Path = AppendFvFileNode(VolumePath, FileGuid);
  return *Path != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

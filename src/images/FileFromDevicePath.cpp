/** @file
  ReadFileFromDevicePath: a full file path read through whichever service
  carries it, a firmware volume, a Simple File System volume or a Load File
  device.
**/
#include "images/FileFromDevicePath.h"

#include "images/FileAccess.h"
#include "images/FirmwareVolume.h"
#include "platform/protocols/FirmwareVolume2.h"
#include "platform/protocols/LoadFile.h"

// A firmware-volume file: its PE32 section, else the whole file.
static VOID *ReadFromFirmwareVolume(EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size) {
  EFI_HANDLE Handle = nullptr;
  const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *File = FvFileNodeOnPath(Path, &Handle);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  if (File == nullptr || EFI_ERROR(HandleProtocol(Handle, &Volume))) {
    return nullptr;
  }
  EFI_GUID Name = File->FvFileName;
  VOID *Buffer = nullptr;
  *Size = 0;
  UINT32 AuthStatus = 0;
  if (!EFI_ERROR(Volume->ReadSection(Volume, &Name, EFI_SECTION_PE32, 0, &Buffer, Size, &AuthStatus))) {
    return Buffer;
  }
  FreePool(Buffer);
  Buffer = nullptr;
  AuthStatus = 0;
  *Size = 0;
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  if (!EFI_ERROR(Volume->ReadFile(Volume, &Name, &Buffer, Size, &Type, &Attributes, &AuthStatus))) {
    return Buffer;
  }
  FreePool(Buffer);
  return nullptr;
}

// The name of a file path node as a string of its own: the node's bytes
// need not hold a terminating null.
static CHAR16 *FileNodeName(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  UINTN Characters = (DevicePathNodeLength(Node) - FILEPATH_DEVICE_PATH_HEADER_SIZE) / sizeof(CHAR16);
  auto *Name = static_cast<CHAR16 *>(AllocateZeroPool((Characters + 1) * sizeof(CHAR16)));
  if (Name != nullptr) {
    CopyMem(Name, reinterpret_cast<const UINT8 *>(Node) + FILEPATH_DEVICE_PATH_HEADER_SIZE,
            Characters * sizeof(CHAR16));
  }
  return Name;
}

// Opens each file path node in turn, each relative to the one before.
static EFI_STATUS OpenFileNodes(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL *Nodes, FILE_OWNER *File) {
  EFI_STATUS Status = OpenVolumeOfHandle(Handle, File);
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Nodes; !EFI_ERROR(Status) && !IsDevicePathEnd(Node);
       Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) != MEDIA_DEVICE_PATH || DevicePathSubType(Node) != MEDIA_FILEPATH_DP) {
      return EFI_UNSUPPORTED;
    }
    PoolPtr<CHAR16> Name(FileNodeName(Node));
    if (!Name) {
      return EFI_OUT_OF_RESOURCES;
    }
    FILE_OWNER Next;
    Status = OpenForReading(File->Get(), Name.Get(), &Next);
    if (!EFI_ERROR(Status)) {
      File->Reset(Next.Release());
    }
  }
  return Status;
}

// A file on a Simple File System volume, read whole; a directory is no file.
static VOID *ReadFromFileSystem(EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  EFI_HANDLE Handle = LocateHandleOnPath(gEfiSimpleFileSystemProtocolGuid, Path, &Remaining);
  FILE_OWNER File;
  if (Handle == nullptr || EFI_ERROR(OpenFileNodes(Handle, Remaining, &File))) {
    return nullptr;
  }
  PoolPtr<EFI_FILE_INFO> Info;
  if (EFI_ERROR(GetFileInfo(File.Get(), 0, Info.Out())) || (Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    return nullptr;
  }
  UINTN Length = static_cast<UINTN>(Info->FileSize);
  PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocatePool(Length)));
  if (!Buffer || EFI_ERROR(File.Get()->Read(File.Get(), &Length, Buffer.Get()))) {
    return nullptr;
  }
  *Size = Length;
  return Buffer.Release();
}

// A boot image from a Load File device (a network boot, typically).
static VOID *ReadFromLoadFile(EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  EFI_HANDLE Handle = LocateHandleOnPath(gEfiLoadFileProtocolGuid, Path, &Remaining);
  EFI_LOAD_FILE_PROTOCOL *LoadFile = nullptr;
  if (Handle == nullptr || EFI_ERROR(HandleProtocol(Handle, &LoadFile))) {
    return nullptr;
  }
  UINTN Length = 0;
  if (LoadFile->LoadFile(LoadFile, Remaining, TRUE, &Length, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocatePool(Length)));
  if (!Buffer || EFI_ERROR(LoadFile->LoadFile(LoadFile, Remaining, TRUE, &Length, Buffer.Get()))) {
    return nullptr;
  }
  *Size = Length;
  return Buffer.Release();
}

VOID *ReadFileFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size) {
  if (Size == nullptr) {
    return nullptr;
  }
  *Size = 0;
  DevicePathPtr Copy(DuplicateDevicePath(Path));
  if (!Copy) {
    return nullptr;
  }
  VOID *Buffer = ReadFromFirmwareVolume(Copy.Get(), Size);
  if (Buffer == nullptr) {
    Buffer = ReadFromFileSystem(Copy.Get(), Size);
  }
  if (Buffer == nullptr) {
    Buffer = ReadFromLoadFile(Copy.Get(), Size);
  }
  if (Buffer == nullptr) {
    *Size = 0;
  }
  return Buffer;
}

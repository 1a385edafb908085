/** @file
  Opening and reading files on Simple File System volumes.
**/
#include "images/FileAccess.h"


EFI_STATUS OpenVolumeOfHandle(EFI_HANDLE Handle, FILE_OWNER *Root) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  EFI_STATUS Status = HandleProtocol(Handle, &Volume);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Volume->OpenVolume(Volume, Root->Out());
}

EFI_HANDLE FindFirstVolume(VOLUME_MATCH Matches, const VOID *Context) {
  return FindFirstHandle(gEfiSimpleFileSystemProtocolGuid, Matches, Context);
}

EFI_STATUS OpenForReading(EFI_FILE_PROTOCOL *Directory, const CHAR16 *Name, FILE_OWNER *File) {
  return Directory->Open(Directory, File->Out(), Name, EFI_FILE_MODE_READ, 0);
}

// Room for the fixed part of EFI_FILE_INFO and an empty name.
constexpr UINTN MIN_FILE_INFO_SIZE = SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16);

static UINTN AtLeastFileInfo(UINTN Size) { return Size < MIN_FILE_INFO_SIZE ? MIN_FILE_INFO_SIZE : Size; }

EFI_STATUS GetFileInfo(EFI_FILE_PROTOCOL *File, UINTN FirstSize, EFI_FILE_INFO **Info) {
  *Info = nullptr;
  PoolPtr<EFI_FILE_INFO> Buffer;
  UINTN Size = FirstSize;
  if (Size != 0) {
    Buffer.Reset(static_cast<EFI_FILE_INFO *>(AllocateZeroPool(AtLeastFileInfo(Size))));
    if (!Buffer) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  EFI_STATUS Status = File->GetInfo(File, &gEfiFileInfoGuid, &Size, Buffer.Get());
  // FirstSize bytes were too few: once more with the size the file system
  // asked for.
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Size = AtLeastFileInfo(Size);
    Buffer.Reset(static_cast<EFI_FILE_INFO *>(AllocateZeroPool(Size)));
    if (!Buffer) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = File->GetInfo(File, &gEfiFileInfoGuid, &Size, Buffer.Get());
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Buffer) {
    return EFI_LOAD_ERROR;  // a file system that answers a size query with success
  }
  *Info = Buffer.Release();
  return EFI_SUCCESS;
}

EFI_STATUS ReadExactly(EFI_FILE_PROTOCOL *File, UINTN Length, VOID *Buffer) {
  UINTN Read = Length;
  EFI_STATUS Status = File->Read(File, &Read, Buffer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Read == Length ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

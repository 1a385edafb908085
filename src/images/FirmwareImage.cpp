/** @file
  Loading and starting firmware-volume images: from this driver's own
  volume first, then from any volume that holds the file.
**/
#include "images/FirmwareImage.h"

#include "images/FirmwareVolume.h"

// This driver's firmware volume followed by the file node of FileGuid, or
// null when the driver's volume has no device path.
static EFI_DEVICE_PATH_PROTOCOL *PathOnDriverVolume(const EFI_GUID *FileGuid) {
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = DevicePathFromHandle(GetDriverFvHandle());
  return VolumePath != nullptr ? AppendFvFileNode(VolumePath, FileGuid) : nullptr;
}

// LoadImage of the file at Path. An image that loaded but may not run (a
// security violation still makes its handle) is unloaded again, so that a
// second attempt leaves nothing behind.
static EFI_STATUS LoadImageAt(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Image) {
  *Image = nullptr;
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, Path, nullptr, 0, Image);
  if (EFI_ERROR(Status) && *Image != nullptr) {
    gBS->UnloadImage(*Image);
    *Image = nullptr;
  }
  return Status;
}

EFI_STATUS StartFirmwareImage(const EFI_GUID *FileGuid) {
  if (FileGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HANDLE Image = nullptr;
  DevicePathPtr Path(PathOnDriverVolume(FileGuid));
  EFI_STATUS Status = Path ? LoadImageAt(Path.Get(), &Image) : EFI_NOT_FOUND;
  if (EFI_ERROR(Status)) {
    Status = GetFvFileDevicePath(FileGuid, Path.Out());
    if (!EFI_ERROR(Status)) {
      Status = LoadImageAt(Path.Get(), &Image);
    }
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->StartImage(Image, nullptr, nullptr);
}

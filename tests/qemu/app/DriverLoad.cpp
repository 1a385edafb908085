/** @file
  Loading and starting ManageabilityDxe.efi through LoadImage/StartImage.
**/
#include "DriverLoad.h"

#include "Report.h"

namespace {

constexpr CHAR16 kDriverFileName[] = u"\\ManageabilityDxe.efi";

// The volume the application was loaded from, as its Loaded Image says.
EFI_HANDLE FindOwnVolume(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  EFI_STATUS Status = HandleProtocol(ImageHandle, &Image);
  if (!CheckStatus("boot.own-loaded-image", Status)) {
    return nullptr;
  }
  Check("boot.own-volume", Image->DeviceHandle != nullptr, u"Loaded Image has no device handle");
  return Image->DeviceHandle;
}

VOID PrintDriverImage(EFI_HANDLE DriverHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (!EFI_ERROR(HandleProtocol(DriverHandle, &Image))) {
    PrintLine(u"INFO ManageabilityDxe.efi loaded at 0x%lx, %lu bytes", reinterpret_cast<UINT64>(Image->ImageBase),
              Image->ImageSize);
  }
}

}  // namespace

VOID LoadAndStartDriver(BOOT_MANAGER_CONTEXT &Context) {
  Context.VolumeHandle = FindOwnVolume(Context.ImageHandle);
  if (Context.VolumeHandle == nullptr) {
    return;
  }
  // What a boot manager builds for a file on a volume: the volume's device
  // path followed by a file-path node.
  DevicePathPtr DriverPath(FileDevicePath(Context.VolumeHandle, kDriverFileName));
  const BOOLEAN PathBuilt = DevicePathFromHandle(Context.VolumeHandle) != nullptr && DriverPath;
  if (!Check("boot.driver-path", PathBuilt, u"no device path for %s on the volume", kDriverFileName)) {
    return;
  }
  EFI_STATUS Status =
      gBS->LoadImage(FALSE, Context.ImageHandle, DriverPath.Get(), nullptr, 0, &Context.DriverHandle);
  if (!CheckStatus("boot.load-image", Status)) {
    return;
  }
  PrintDriverImage(Context.DriverHandle);

  PrintLine(u"INFO starting ManageabilityDxe.efi");
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  Context.EntryStatus = gBS->StartImage(Context.DriverHandle, &ExitDataSize, &ExitData);
  FreePool(ExitData);
  Context.DriverStarted = CheckStatus("boot.entry-status", Context.EntryStatus);
}

/** @file
  The Load File protocol of a simulated boot device.
**/
#include "sim/devices/LoadFileDevice.h"

#include <cstring>

namespace sim {

// Serves one fixed image through the Load File protocol. Install links a kept Instance to its
// device and publishes the table on a new device-path handle; LoadFile casts This back to that
// Instance to find the device. A caller normally calls twice, first to learn the size and then
// with a buffer that holds the image.
struct LoadFileDevice::Instance {
  EFI_LOAD_FILE_PROTOCOL Protocol{};  // first: This leads back here
  LoadFileDevice *Owner = nullptr;
};

LoadFileDevice::LoadFileDevice(std::string Name, Bytes DevicePath, Bytes Image)
    : Name_(std::move(Name)), Path_(std::move(DevicePath)), Image_(std::move(Image)) {}

EFI_STATUS EFIAPI LoadFileDevice::LoadFile(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                           BOOLEAN BootPolicy, UINTN *BufferSize, VOID *Buffer) {
  Machine::Current().Record("LoadFile.LoadFile", BufferSize != nullptr ? std::to_string(*BufferSize) : "");
  if (This == nullptr || FilePath == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LoadFileDevice &Device = *reinterpret_cast<Instance *>(This)->Owner;
  Device.Calls_.push_back("policy=" + std::to_string(BootPolicy) + " path=" + path::Text(FilePath));
  if (Buffer == nullptr || *BufferSize < Device.Image_.size()) {
    *BufferSize = Device.Image_.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // Looked at only after the size check, so a size query still gets BUFFER_TOO_SMALL while a
  // preset error is waiting. The error leaves *BufferSize as the caller gave it.
  if (EFI_ERROR(Device.Status)) {
    return Device.Status;
  }
  std::memcpy(Buffer, Device.Image_.data(), Device.Image_.size());
  *BufferSize = Device.Image_.size();
  return EFI_SUCCESS;
}

void LoadFileDevice::Install(Machine &M) {
  Instance &Load = M.Keep<Instance>();
  Load.Owner = this;
  Load.Protocol.LoadFile = &LoadFileDevice::LoadFile;
  Handle_ = M.AddDevicePathHandle(Path_, Name_);
  M.InstallProtocol(Handle_, gEfiLoadFileProtocolGuid, &Load.Protocol);
}

}  // namespace sim

/** @file
  A device with a Load File service (a network adapter's boot client): on a
  handle with its own device path, LoadFile answers BUFFER_TOO_SMALL with
  the image's size until it is given room, then copies the image. It
  records the file path and boot policy of each call.
**/
#pragma once

#include <string>
#include <vector>

#include "platform/protocols/LoadFile.h"
#include "sim/Machine.h"

namespace sim {

class LoadFileDevice : public Device {
 public:
  LoadFileDevice(std::string Name, Bytes DevicePath, Bytes Image);
  void Install(Machine &M) override;

  EFI_HANDLE Handle() const { return Handle_; }
  // "policy=1 path=<text>" per call.
  const std::vector<std::string> &Calls() const { return Calls_; }
  const Bytes &Image() const { return Image_; }
  EFI_STATUS Status = EFI_SUCCESS;  // what a call with room answers

 private:
  struct Instance;
  static EFI_STATUS EFIAPI LoadFile(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                    BOOLEAN BootPolicy, UINTN *BufferSize, VOID *Buffer);
  std::string Name_;
  Bytes Path_;
  Bytes Image_;
  std::vector<std::string> Calls_;
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace sim

/** @file
  A firmware volume: files named by GUID, each a list of sections, on a
  handle with its own device path (a memory-mapped range or a firmware
  volume node) and the Firmware Volume 2 protocol. A read into a null
  *Buffer allocates the buffer for the caller; a read with no Buffer at all
  (ReadFile) gives only the size, type and attributes. ReadFile returns the
  file's sections with their 4-byte headers, as the real volume does.
  As the driver's own volume, it becomes the device its image was loaded
  from.
**/
#pragma once

#include <string>
#include <vector>

#include "platform/protocols/FirmwareVolume2.h"
#include "sim/Machine.h"

namespace sim {

struct FvSection {
  UINT8 Type = 0;
  Bytes Data;
};

struct FvFile {
  EFI_GUID Name{};
  UINT8 Type = EFI_FV_FILETYPE_APPLICATION;
  std::vector<FvSection> Sections;
};

class FirmwareVolume : public Device {
 public:
  FirmwareVolume(std::string Name, Bytes DevicePath);
  FirmwareVolume &AddFile(FvFile File);
  // This volume is the one the driver under test was loaded from.
  FirmwareVolume &HoldsDriver() {
    HoldsDriver_ = true;
    return *this;
  }
  void Install(Machine &M) override;

  EFI_HANDLE Handle() const { return Handle_; }
  const Bytes &DevicePath() const { return Path_; }
  const std::vector<FvFile> &Files() const { return Files_; }

 private:
  std::string Name_;
  Bytes Path_;
  std::vector<FvFile> Files_;
  bool HoldsDriver_ = false;
  EFI_HANDLE Handle_ = nullptr;
};

// MemoryMapped(type 11, Start, End)
Bytes MemoryMappedNode(UINT64 Start, UINT64 End);
// FvFile(Name), the firmware-volume file node 4/6.
Bytes FvFileNode(const EFI_GUID &Name);
// Fv(Name), the firmware-volume node 4/7.
Bytes FvNode(const EFI_GUID &Name);

}  // namespace sim

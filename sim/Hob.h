/** @file
  The HOB list a boot hands to DXE: the phase hand-off table first (with
  the boot mode), then the GUID HOBs the test added, then the end of the
  list. Each boot builds it afresh from this description and publishes it
  as the HOB list configuration table.
**/
#pragma once

#include <cstdint>
#include <vector>

#include "sim/Common.h"
#include "platform/PiHob.h"

namespace sim {

class HobList {
 public:
  void SetBootMode(EFI_BOOT_MODE Mode) { BootMode_ = Mode; }
  EFI_BOOT_MODE BootMode() const { return BootMode_; }
  void AddGuidHob(const EFI_GUID &Guid, Bytes Data) { GuidHobs_.push_back({Guid, std::move(Data)}); }
  void Clear() { GuidHobs_.clear(); }
  // The list in 8-byte aligned storage. The hand-off table's end-of-list
  // address points into that storage, so keep the vector (moving is fine).
  std::vector<uint64_t> Build() const;

 private:
  struct GuidHob {
    EFI_GUID Guid;
    Bytes Data;
  };
  EFI_BOOT_MODE BootMode_ = BOOT_WITH_FULL_CONFIGURATION;
  std::vector<GuidHob> GuidHobs_;
};

}  // namespace sim

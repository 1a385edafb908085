/** @file
  The two firmware services the driver's own decoders reach when the
  command runs on Linux: pool allocation (from the C++ heap) and the
  variable reads (GetVariable, GetNextVariableName) over the variables read
  from the source. While an instance lives, gBS and gRT point at it; the
  previous tables come back when it goes.
**/
#pragma once

#include <vector>

#include "VariableSource.h"
#include "platform/Uefi.h"

namespace bootvars {

class HOST_FIRMWARE {
 public:
  explicit HOST_FIRMWARE(const std::vector<STORED_VARIABLE> &Variables);
  ~HOST_FIRMWARE();
  HOST_FIRMWARE(const HOST_FIRMWARE &) = delete;
  HOST_FIRMWARE &operator=(const HOST_FIRMWARE &) = delete;

  // Pool blocks allocated and not yet freed.
  static size_t OutstandingBlocks();

 private:
  EFI_BOOT_SERVICES *SavedBootServices_;
  EFI_RUNTIME_SERVICES *SavedRuntimeServices_;
};

}  // namespace bootvars

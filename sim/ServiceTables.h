/** @file
  Filling the boot services, runtime services and DXE services tables with
  the simulator's EFIAPI entry points (internal to the simulator).
**/
#pragma once

#include "platform/PiDxeServices.h"

namespace sim {

void FillBootServices(EFI_BOOT_SERVICES &Table);
void FillRuntimeServices(EFI_RUNTIME_SERVICES &Table);
void FillDxeServices(DXE_SERVICES &Table);
UINT32 Crc32(const void *Data, size_t Size);

}  // namespace sim

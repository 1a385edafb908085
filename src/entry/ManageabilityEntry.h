/** @file
  The driver's image entry point, which the firmware calls once the image is
  loaded.
**/
#pragma once

#include "platform/Uefi.h"

extern "C" EFI_STATUS EFIAPI ManageabilityEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

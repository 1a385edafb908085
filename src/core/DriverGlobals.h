/** @file
  Globals of the driver core, written at start and read everywhere.
**/
#pragma once

#include "platform/Uefi.h"

extern EFI_HII_STRING_PROTOCOL *gHiiString;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;

extern "C" EFI_STATUS EFIAPI ManageabilityEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

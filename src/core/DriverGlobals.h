/** @file
  Globals of the driver core, written at start and read everywhere.
**/
#pragma once

#include "platform/Uefi.h"

// The service tables are in platform/Globals.h, the cached PCD lookups in
// core/PlatformPcd.h and the management-engine state (ASF record, ME
// boot-request protocol, ME firmware kind) in mgmt/MeState.h.

extern EFI_HII_STRING_PROTOCOL *gHiiString;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;

extern "C" EFI_STATUS EFIAPI ManageabilityEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

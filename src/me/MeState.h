/** @file
  The management-engine state the driver caches for the rest of the boot:
  pointers into other drivers' records, found once and then kept, and the
  small values derived from the platform data.
**/
#pragma once

#include "me/MeInterfaces.h"

constexpr UINT8 PCH_CLASS_UNKNOWN = 3;

struct MANAGEABILITY_STATE {
  // Found by RefreshAsfBootOptions; a failed lookup leaves them null and is
  // tried again at the next refresh.
  ME_BOOT_REQUEST_PROTOCOL *MeBootRequest;
  ASF_BOOT_OPTIONS *AsfBootOptions;  // owned by the ASF service
  // The driver's block of the platform configuration table (another
  // driver's memory) and the data of the manageability HOB.
  UINT8 *ConfigBlock;
  const UINT8 *ManageabilityHob;
  // 3 until a class-1 or class-2 LPC bridge has been seen.
  UINT8 PchClass;
  UINT8 MeFirmwareKind;
  BOOLEAN MeBiosExtensionSetupLoaded;
  UINT8 MeBiosExtensionSetup[ME_BIOS_EXTENSION_SETUP_SIZE];
};

extern MANAGEABILITY_STATE gMeState;

// Back to the state at load: the library start-up runs it, since a host
// test boots many machines in one process.
VOID ResetManageabilityState();

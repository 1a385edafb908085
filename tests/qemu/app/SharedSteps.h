/** @file
  Steps that more than one group of checks takes, besides the lookups of
  StandInLookups.h: finding the payload disk, and calling the refresh hook
  as the boot manager does.
**/
#pragma once

#include "StandInLookups.h"
#include "platform/Uefi.h"

// Connects every controller, then the volume (not OwnVolume) that holds
// \REMOTE.TAG: the payload disk's; null when this machine has none.
EFI_HANDLE FindPayloadVolume(EFI_HANDLE OwnVolume);

// The refresh hook the driver stored in the boot manager's hook record,
// called without arguments; NOT_FOUND when there is none.
EFI_STATUS CallRefreshHook();

/** @file
  The cached management-engine state and its reset.
**/
#include "me/MeState.h"


// A single constant image both initialises the cache and is copied back by the reset, so the two
// states cannot differ.
static constexpr MANAGEABILITY_STATE kStateAtLoad = {
    .MeBootRequest = nullptr,
    .AsfBootOptions = nullptr,
    .ConfigBlock = nullptr,
    .ManageabilityHob = nullptr,
    .PchClass = PCH_CLASS_UNKNOWN,
    .MeFirmwareKind = ME_FIRMWARE_KIND_DEFAULT,
    .MeBiosExtensionSetupLoaded = FALSE,
    .MeBiosExtensionSetup = {},
};

constinit MANAGEABILITY_STATE gMeState = kStateAtLoad;

// Pointers are dropped, not freed.
VOID ResetManageabilityState() { gMeState = kStateAtLoad; }

/** @file
  The legacy boot code's state.
**/
#include "legacy/LegacyState.h"

constinit LEGACY_BOOT_STATE gLegacyBootState = {};

VOID ResetLegacyBootState() { gLegacyBootState = {}; }

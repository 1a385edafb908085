/** @file
  The one instance of the driver's state and its reset.
**/
#include "core/DriverState.h"

// Zero in the image (no initialised data to carry): the entry's reset gives
// it its value at load before anything reads it.
constinit DRIVER_STATE gDriverState = {};

// The state at load is zero but for these members; set one by one, they
// cost the image a few stores instead of a whole copy of the state.
VOID ResetDriverState() {
  ZeroMem(&gDriverState, sizeof(gDriverState));
  gDriverState.Me.PchClass = PCH_CLASS_UNKNOWN;
  gDriverState.Me.MeFirmwareKind = ME_FIRMWARE_KIND_DEFAULT;
  // The first legacy ROM file of the firmware volumes is offered at load,
  // the second not.
  gDriverState.FvLegacyRomOffered[0] = TRUE;
}

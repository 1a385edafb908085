/** @file
  The one instance of the driver's state and its reset.
**/
#include "core/DriverState.h"

// Zero in the image (no initialised data to carry): the entry's reset gives
// it its value at load before anything reads it.
constinit DRIVER_STATE gDriverState = {};

VOID ResetDriverState() { gDriverState = kDriverStateAtLoad; }

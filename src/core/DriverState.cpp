/** @file
  The one instance of the driver's state and its reset.
**/
#include "core/DriverState.h"

constinit DRIVER_STATE gDriverState = kDriverStateAtLoad;

VOID ResetDriverState() { gDriverState = kDriverStateAtLoad; }

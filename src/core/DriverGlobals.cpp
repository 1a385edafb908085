/** @file
  Globals of the driver core.
**/
#include "core/DriverGlobals.h"

constinit EFI_HII_STRING_PROTOCOL *gHiiString = nullptr;
constinit EFI_HII_DATABASE_PROTOCOL *gHiiDatabase = nullptr;

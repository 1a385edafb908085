/** @file
  Loading and starting ManageabilityDxe.efi the way the platform's boot
  manager would: from the file device path of "\ManageabilityDxe.efi" on the
  volume the application itself was loaded from.
**/
#pragma once

#include "BootManagerContext.h"

// Finds the application's volume, loads and starts the driver; reports the
// boot.* checks and fills the context.
VOID LoadAndStartDriver(BOOT_MANAGER_CONTEXT &Context);

/** @file
  The ASF special-command boots of a network, hard-drive or CD/DVD device,
  taken in the platform's own boot order.
**/
#pragma once

#include "platform/Uefi.h"

// Special commands 1, 2/3 and 5.
VOID BootNetworkSpecial();
VOID BootHardDriveSpecial();
VOID BootCdSpecial();

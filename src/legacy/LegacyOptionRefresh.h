/** @file
  The refresh of legacy (BBS) boot options, run at the end of every boot
  option refresh: the PCI devices with a legacy option ROM are connected,
  an option is built for every BBS entry the legacy BIOS would boot, the
  stored legacy options are repaired or pruned against them, and the
  entries that no stored option covers get new options at the end of
  BootOrder. Nothing is kept between refreshes.
**/
#pragma once

#include "platform/Uefi.h"

// Has no result of its own: always EFI_SUCCESS, also when there is no
// legacy BIOS (and nothing is done), so the boot option refresh that runs
// it last reports what it did itself.
EFI_STATUS LegacyBootOptionRefresh();

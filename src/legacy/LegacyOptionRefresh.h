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

// The lookup status of the Legacy BIOS protocol when it is missing
// (nothing is done); EFI_SUCCESS otherwise.
EFI_STATUS LegacyBootOptionRefresh();

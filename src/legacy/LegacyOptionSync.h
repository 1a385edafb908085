/** @file
  Keeping the stored legacy options in step with the BBS table of the
  moment, before new options are added for the entries that have none:
  managed options follow their device (restored from their backup, or
  deleted when inactive), unmanaged ones are re-indexed or pruned, and
  every deletion takes the option out of BootOrder and QV_LegacyBootOrder
  as well.
**/
#pragma once

#include "bootmodel/BootEntry.h"

// Managed options: a network-range option (BBS index 21-28) whose twin now
// sits at another index takes that index; a managed, unpinned legacy
// option that no fresh option equals is deleted when inactive, or restored
// from its "Boot%08x" backup when active. BootOrder is written only when a
// deletion succeeded. Nothing happens without fresh options.
VOID SyncManagedLegacyOptions(const BOOT_ENTRY *Fresh, UINTN Count);

// Unmanaged options of BBS index 1-8: one that equals a fresh option stays,
// one whose twin sits at another index takes the twin's optional data, and
// any other leaves BootOrder and its Boot#### is deleted. Nothing happens
// without fresh options.
VOID SyncLowIndexLegacyOptions(const BOOT_ENTRY *Fresh, UINTN Count);

// Deletes every unmanaged legacy option of BootOrder that the BBS table no
// longer backs (index beyond the table, entry ignored or not to be booted,
// another device type, another text, another path) and every number whose
// Boot#### is gone, then writes BootOrder. Returns the status of that
// write, or the failure of reaching the legacy BIOS's table (nothing is
// pruned then).
EFI_STATUS PruneLegacyOptions(const BOOT_ENTRY *Fresh, UINTN Count);

// Deletes Boot#### of Number (the result), removes the first occurrence
// of Number from the Order copy (*OrderSize bytes, reduced by 2) and from
// QV_LegacyBootOrder, keeping the order of the other entries.
EFI_STATUS DeleteLegacyOption(UINT16 Number, UINT16 *Order, UINTN *OrderSize);

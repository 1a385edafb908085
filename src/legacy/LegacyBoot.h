/** @file
  Booting a legacy (BBS) option through the legacy BIOS. Before the boot
  the BBS table's priorities are rewritten: every entry the platform does
  not let boot (USB boot off for the USB entries 18-20, removable-media
  boot off or no bootable disc for a CD drive, the entry's option disabled
  in QV_LegacyBootOrder) is marked not to be booted from, the chosen
  option's entry gets priority 0, and the entries of the other legacy
  options follow in the order of BootNext and BootOrder, each managed
  option drawing the other members of its group (managed, unpinned
  options with equal bits 11-26 of their platform flags) right after it.
**/
#pragma once

#include "bootmodel/BootEntry.h"
#include "platform/protocols/LegacyBios.h"

// Platform flag bits that name an option's group.
constexpr UINT32 BOOT_FLAG_GROUP_MASK = 0x07FFF800;

// Prepares the priorities and hands Entry to the legacy BIOS's LegacyBoot,
// which returns only when the boot did not take place. The result, also
// left in Entry->BootStatus: EFI_UNSUPPORTED without a legacy BIOS, the
// failure of PrepareBbsPriorities, or LegacyBoot's status.
EFI_STATUS BootLegacyOption(BOOT_ENTRY *Entry);

// Rewrites the BBS table's priorities for booting Entry. EFI_SUCCESS when
// Entry's BBS entry received priority 0; EFI_NOT_FOUND when there are no
// stored options or Entry's entry cannot boot (the permission pass has
// rewritten the table then); the failure of reaching the table.
EFI_STATUS PrepareBbsPriorities(const BOOT_ENTRY *Entry);

// Gives the next priorities to the entries of the group that Opener opens:
// each legacy option of Options (in order) that is managed, unpinned, of
// Opener's group and at another usable index is numbered and removed from
// the array. EFI_NOT_FOUND when Opener is pinned or nothing was numbered.
EFI_STATUS AssignGroupPriorities(UINT32 OpenerFlags, UINT16 OpenerIndex, BOOT_ENTRY *Options, UINTN *Count,
                                 UINT16 *NextPriority, BBS_TABLE *Table, UINT16 BbsCount);

// FALSE only when QV_LegacyBootOrder lists a legacy option of BBS index
// Index with its enable byte 0. The list is read once and kept; while it
// cannot be read every call tries again (and answers TRUE).
BOOLEAN IsLegacyIndexEnabled(UINT16 Index);

/** @file
  Telling a stored legacy option from a freshly built one: identical
  options, twins that differ only in their BBS index, and the stored option
  that a fresh one corresponds to (taking over a changed text or status
  flag where the device is the same).
**/
#pragma once

#include "bootmodel/BootEntry.h"

constexpr UINTN LEGACY_MATCH_OTHER_INDEX = 0;
constexpr UINTN LEGACY_MATCH_IDENTICAL = 1;
constexpr UINTN LEGACY_MATCH_NONE = 2;

// Both modes: equal descriptions, Fresh's path equal to Stored's over the
// size of Stored's path, equal optional data lengths. Mode 1 then needs
// equal optional data bytes, mode 0 different ones (no data counts as
// equal). Any other mode: FALSE.
BOOLEAN MatchLegacyOption(const BOOT_ENTRY *Stored, const BOOT_ENTRY *Fresh, UINTN Mode);
// The mode that Stored matches Fresh in, or LEGACY_MATCH_NONE.
UINTN CompareLegacyOption(const BOOT_ENTRY *Stored, const BOOT_ENTRY *Fresh);

// The paths after their first nodes are equal over the size of the rest
// of Fresh's path; FALSE when either path is malformed or only an end.
BOOLEAN SameDeviceAfterBbsNode(const BOOT_ENTRY *Stored, const BOOT_ENTRY *Fresh);

// When the descriptions differ but the paths after their BBS nodes (over
// the size of Fresh's) and the optional data are the same: Stored takes
// copies of Fresh's description and path, is written back when it has a
// number, and the answer is TRUE. FALSE otherwise, or when the copies
// cannot be made (Stored is then unchanged).
BOOLEAN RefreshLegacyOptionText(BOOT_ENTRY *Stored, const BOOT_ENTRY *Fresh);

// The index among the Count Stored options of the legacy option that
// Fresh corresponds to, or -1. The first stored legacy option whose text
// RefreshLegacyOptionText renews ends the search: it is the answer only for
// an embedded network device (device type 6 in both BBS nodes), else -1.
// Otherwise the first one equal to Fresh but for the status flag of its
// BBS node is the answer, and takes Fresh's status flag (written back when
// it changed). Fresh is left as it came.
INTN FindLegacyOption(BOOT_ENTRY *Fresh, BOOT_ENTRY *Stored, UINTN Count);

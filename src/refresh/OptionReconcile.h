/** @file
  The refresh's pairing of stored options with the devices present: absent
  options restored or dropped, short-form options merged with the
  automatically created option of their disk.
**/
#pragma once

#include "bootmodel/BootEntry.h"
#include "paths/ShortFormExpansion.h"
#include "platform/Uefi.h"

// TRUE when Entry's path is a short form: it starts at a hard-drive node.
BOOLEAN IsShortFormDiskOption(const BOOT_ENTRY *Entry);

// Before the stored options are loaded: a managed, unpinned option of
// BootOrder whose device is not among the Enumerated entries is restored
// from its backup when active, or leaves BootOrder when inactive.
VOID RestoreAbsentOptions(const BOOT_ENTRY *Enumerated, UINTN Count);

enum RECONCILE_RESULT {
  RECONCILE_NOT_HANDLED,
  RECONCILE_HANDLED,
  // Memory ran out while the option's device was looked for: nothing was
  // decided, and the pass must end without deleting anything.
  RECONCILE_OUT_OF_RESOURCES,
};

// Pairs Existing[Index] (a short-form hard-drive option or an automatically
// created one) with a present device among the Enumerated entries, merging
// it with the automatically created option of that device, or, for a
// short-form option whose disk is gone, restores it from its backup or
// deletes it. RECONCILE_HANDLED when the option was handled; may remove one enumerated
// entry and decrement *EnumeratedCount. The Existing array is not updated
// except that a restored option is read afresh into its slot. A short form
// is expanded through Lookup, the refresh's one pass over the partitions.
// Index is one of the ExistingCount loaded options; with no device
// enumerated (Enumerated null) nothing is reconciled.
RECONCILE_RESULT ReconcileOption(BOOT_ENTRY *Existing, UINTN ExistingCount, UINTN Index, BOOT_ENTRY *Enumerated,
                        UINTN *EnumeratedCount, SHORT_FORM_LOOKUP &Lookup);

// Removes the first enumerated entry with Entry's description and a device
// path equal to Entry's over the enumerated entry's path size, and
// decrements *Count. TRUE when one was removed.
BOOLEAN TakeEnumeratedMatch(const BOOT_ENTRY *Entry, BOOT_ENTRY *Enumerated, UINTN *Count);

/** @file
  The order variables: `BootOrder` and `DriverOrder` (packed UINT16 option
  numbers under the EFI global variable GUID), `BootNext` (one UINT16, only
  read here), and the platform's `QV_UefiBootOrder` list, from which removed
  numbers are taken out too. Also the operations built on them: numbering,
  adding and loading options, finding an entry's stored number, and backing
  an option up as "Boot%08x" under the platform vendor GUID.

  An order variable of odd size is taken as its whole UINT16 elements; the
  stray last byte belongs to no number and is not written back.
**/
#pragma once

#include "bootmodel/BootEntry.h"

constexpr const CHAR16 *BOOT_ORDER_NAME = u"BootOrder";
constexpr const CHAR16 *DRIVER_ORDER_NAME = u"DriverOrder";
constexpr const CHAR16 *BOOT_NEXT_NAME = u"BootNext";

// The lowest number that is neither in OrderName nor, for BootOrder (a name
// starting with 'B'), the BootNext value. EFI_OUT_OF_RESOURCES when all
// 65,536 numbers are taken or no working memory is left.
EFI_STATUS AllocateOptionNumber(const CHAR16 *OrderName, UINT16 *Number);

// Appends Number to OrderName (created when absent). EFI_ALREADY_STARTED
// when it is listed already (nothing written); else SetVariable's status.
EFI_STATUS AppendOptionNumber(const CHAR16 *OrderName, UINT16 Number);

// Removes the first occurrence of Number from OrderName and returns the
// status of that write; EFI_NOT_FOUND (nothing written) when it is not
// listed. Then takes Number out of QV_UefiBootOrder as well, if listed there.
EFI_STATUS RemoveOptionNumber(const CHAR16 *OrderName, UINT16 Number);

// RemoveOptionNumber on DriverOrder for a non-zero Kind, on BootOrder for
// Kind 0. EFI_INVALID_PARAMETER for a number of 0x10000 or more.
EFI_STATUS RemoveFromOptionOrder(UINTN Number, INT32 Kind);

// Stores Entry as a new option: numbers it when it has no number yet,
// appends the number to its order variable and writes the option; the number
// leaves the order again when the option cannot be written. Returns the
// status of the first step that fails, else of the write.
EFI_STATUS AddBootEntry(BOOT_ENTRY *Entry);

// Every option named by BootNext and BootOrder, in that order (the BootNext
// option first and marked, and again where BootOrder lists it). Numbers whose
// Boot#### is absent or invalid are dropped from BootOrder; one that cannot
// be read for lack of memory is skipped and stays listed. The caller frees the
// array with FreeBootEntryArray; null with *Count 0 when there is nothing to
// load or no memory for the array.
BOOT_ENTRY *LoadBootOptions(UINTN *Count);

// The number of the stored Boot#### option that Entry describes, or
// BOOT_ENTRY_NUMBER_NONE.
UINTN FindBootEntryNumber(const BOOT_ENTRY *Entry);

// Frees element Index of Array and moves the following elements down; the
// caller then decrements its count. EFI_INVALID_PARAMETER for a null array
// or an index outside Count.
EFI_STATUS RemoveEntryAt(BOOT_ENTRY *Array, UINTN Count, UINTN Index);

// Copies the image of Boot#### of Source to "Boot%08x" of Backup under the
// platform vendor GUID (attributes 7). Returns the read or the write status.
EFI_STATUS BackupBootOption(UINTN Source, UINTN Backup);

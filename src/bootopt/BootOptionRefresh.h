/** @file
  The boot option refresh: bringing the stored Boot#### options in line
  with the bootable devices present. Managed options whose device has gone
  are restored from their backups or dropped, an option that names a disk
  in short form is merged with the automatically created option of the
  same disk, managed options keep their devices' current descriptions, and
  every device that no option covers gets a new option. The boot manager
  reaches it through the refresh hook of its platform hook record, just
  before a remote boot that the management engine asked for.

  Nothing is kept in memory between refreshes: every decision is recorded
  in variables (Boot####, BootOrder, QV_UefiBootOrder and the "Boot%08x"
  backups under the platform vendor GUID).
**/
#pragma once

#include "bootopt/BootEntry.h"
#include "platform/protocols/BlockIo.h"

// 8108AC4E-9F11-4D59-850E-E21A522C59B2: the optional data of every option
// the refresh creates for an enumerated device; it marks the option as
// automatically created ever after.
constexpr EFI_GUID gEnumeratedOptionGuid = {
    0x8108AC4E, 0x9F11, 0x4D59, {0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2}};

// 9D8243E8-8381-453D-ACEB-C350EE7757CA: the firmware-volume application
// that enters firmware setup.
constexpr EFI_GUID gSetupLauncherFileGuid = {
    0x9D8243E8, 0x8381, 0x453D, {0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCA}};

// The refresh of legacy (BBS) options, run last by every refresh once the
// legacy boot code has stored it at start-up; null until then.
typedef EFI_STATUS (*LEGACY_OPTION_REFRESH)();
extern LEGACY_OPTION_REFRESH gLegacyOptionRefresh;

// Forgets what the refresh held from an earlier boot of the driver (the
// hook record, the legacy refresh); called by the library start-up.
VOID ResetBootOptionRefreshState();

// The boot manager's refresh hook. When the management engine asks for a
// pause: waits for a key and returns the wait's status. When it asks for
// setup: starts the setup application if the setup-entry check confirms,
// and returns the last status. When ASF boot options are pending: connects
// the ME's storage redirection controller, refreshes the boot options and
// returns the status of the remote-media boot. EFI_SUCCESS when none of
// these is asked for; the manageability protocol's lookup status when it
// is missing.
EFI_STATUS EFIAPI BootOptionRefreshHook();

// Runs the refresh. The lookup status of the refresh enable marker when it
// is not installed (nothing is touched); else the legacy refresh's status
// when one is stored, or EFI_SUCCESS.
EFI_STATUS RefreshBootOptions();

// Before the stored options are loaded: a managed, unpinned option of
// BootOrder whose device is not among the Enumerated entries is restored
// from its backup when active, or leaves BootOrder when inactive.
VOID RestoreAbsentOptions(const BOOT_ENTRY *Enumerated, UINTN Count);

// Pairs Existing[Index] (a short-form hard-drive option or an automatically
// created one) with a present device among the Enumerated entries, merging
// it with the automatically created option of that device, or, for a
// short-form option whose disk is gone, restores it from its backup or
// deletes it. TRUE when the option was handled; may remove one enumerated
// entry and decrement *EnumeratedCount. The Existing array is not updated
// except that a restored option is read afresh into its slot.
BOOLEAN ReconcileOption(BOOT_ENTRY *Existing, UINTN ExistingCount, UINTN Index, BOOT_ENTRY *Enumerated,
                        UINTN *EnumeratedCount);

// Removes the first enumerated entry with Entry's description and a device
// path equal to Entry's over the enumerated entry's path size, and
// decrements *Count. TRUE when one was removed.
BOOLEAN TakeEnumeratedMatch(const BOOT_ENTRY *Entry, BOOT_ENTRY *Enumerated, UINTN *Count);

// TRUE when a handle carrying the protocol has a device path (without its
// end node) that begins Entry's path. The block I/O variant hands out that
// handle's interface; the file system variant takes only handles without
// block I/O.
BOOLEAN FindBlockIoDeviceOfPath(const BOOT_ENTRY *Entry, EFI_BLOCK_IO_PROTOCOL **BlockIo);
BOOLEAN FindFileSystemDeviceOfPath(const BOOT_ENTRY *Entry);
BOOLEAN FindLoadFileDeviceOfPath(const BOOT_ENTRY *Entry);

// TRUE when Entry's description is one the boot manager reserves (its list
// in the platform hook record). FALSE for a null entry, a legacy option, or
// when the record or its list is missing or empty.
BOOLEAN IsReservedDescription(const BOOT_ENTRY *Entry);

// TRUE when both paths are well formed, of equal size and equal bytes.
BOOLEAN DevicePathsEqual(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);

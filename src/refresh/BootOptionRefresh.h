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

#include "platform/Uefi.h"

// 8108AC4E-9F11-4D59-850E-E21A522C59B2: the optional data of every option
// the refresh creates for an enumerated device; it marks the option as
// automatically created ever after.
inline constexpr EFI_GUID gEnumeratedOptionGuid = {
    0x8108AC4E, 0x9F11, 0x4D59, {0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2}};

// Runs the refresh. The lookup status of the refresh enable marker when it
// is not installed (nothing is touched); EFI_OUT_OF_RESOURCES when memory
// ran out while the devices were enumerated (nothing is touched either);
// else the legacy refresh's status when one is stored, or EFI_SUCCESS.
EFI_STATUS RefreshBootOptions();

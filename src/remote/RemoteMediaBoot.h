/** @file
  The boots the management engine asks for: a remote-media boot of the
  storage it redirects from the remote console (a USB device whose boot
  option description begins with "Intel USBr"), and the special-command
  boots of a network, hard-drive or CD/DVD device taken in the platform's
  own boot order.
**/
#pragma once

#include "bootmodel/BootEntry.h"

// Runs the boot the ASF record asks for. EFI_NOT_FOUND without ASF boot
// options; EFI_UNSUPPORTED when a remote-media request finds no option to
// boot or the special command is not 1, 2, 3 or 5; otherwise the status of
// the Legacy BIOS lookup, whatever the boots did.
EFI_STATUS BootRemoteMedia();

// Index of the first entry that is the redirected USB medium: a USB option
// described "Intel USBr..." whose device (a file-system volume under its
// path, or its BBS node) is a UEFI device, or, unless UefiOnly, a legacy
// CD-ROM. -1 when none is.
INTN FindRedirectedMediaEntry(BOOT_ENTRY *Entries, UINTN Count, BOOLEAN UefiOnly);

// Special commands 1, 2/3 and 5.
VOID BootNetworkSpecial();
VOID BootHardDriveSpecial();
VOID BootCdSpecial();

// The Block I/O handle of the entry's device (expanding a short-form
// hard-drive path when needed), or null; null for a legacy option.
EFI_HANDLE FindBlockIoHandleOfEntry(const BOOT_ENTRY *Entry);

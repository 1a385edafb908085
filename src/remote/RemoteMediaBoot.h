/** @file
  The boot the management engine asks for: a remote-media boot of the
  storage it redirects from the remote console (a USB device whose boot
  option description begins with "Intel USBr"), or the special-command boot
  the ASF record carries.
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

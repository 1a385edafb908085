/** @file
  Steps that more than one group of checks takes: finding the payload disk
  and a marker file, the ASF record that asks for a boot, and calling the
  refresh hook as the boot manager does.
**/
#pragma once

#include "me/MeInterfaces.h"
#include "platform/Uefi.h"

// TRUE when the volume on Handle holds File.
BOOLEAN VolumeHolds(EFI_HANDLE Handle, const CHAR16 *File);

// Connects every controller, then the volume (not OwnVolume) that holds
// \REMOTE.TAG: the payload disk's; null when this machine has none.
EFI_HANDLE FindPayloadVolume(EFI_HANDLE OwnVolume);

// The ASF record the ME's stand-in hands out (the mgmt group installs it);
// the driver reads it where it lies. Null when there is none.
ASF_BOOT_OPTIONS *AsfRecord();

// The refresh hook the driver stored in the boot manager's hook record,
// called without arguments; NOT_FOUND when there is none.
EFI_STATUS CallRefreshHook();

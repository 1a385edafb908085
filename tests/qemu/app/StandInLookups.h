/** @file
  Lookups several check groups share: whether a volume holds a file (the
  tag files by which a scenario switches a group on), and the ASF record
  that the mgmt group's ASF service hands out.
**/
#pragma once

#include "me/MeInterfaces.h"
#include "platform/Uefi.h"

// What a boot manager does before it enumerates boot devices: every
// controller connected, so that every disk has its volume.
VOID ConnectEverything();

// TRUE when the volume on Handle holds File.
BOOLEAN VolumeHolds(EFI_HANDLE Handle, const CHAR16 *File);

// The record of the ASF service installed by the mgmt group; the driver
// reads it where it lies. Null when there is none.
ASF_BOOT_OPTIONS *AsfRecord();

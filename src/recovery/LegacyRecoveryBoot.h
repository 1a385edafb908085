/** @file
  The legacy boot of the MBR recovery disk: its BBS table entry is found
  by the disk's controller and port, and every boot option of that entry
  is booted through the legacy BIOS.
**/
#pragma once

#include "platform/Uefi.h"

// The first BBS index from 21 to 28 that a disk behind a hardware vendor
// node (a RAID volume, say) takes.
constexpr UINT16 BBS_FIRST_VENDOR_DISK_INDEX = 21;
constexpr UINT16 BBS_LAST_VENDOR_DISK_INDEX = 28;
// IBV1 bit 4: the entry describes a SATA port; the other bits are the port.
constexpr UINT32 BBS_IBV1_SATA_PORT = 0x10;

// Boots, in boot order, every BBS option whose BBS index is Disk's. Does
// nothing for a null or unknown handle, without the Legacy BIOS protocol,
// or when no BBS entry matches the disk.
VOID LegacyBootRecoveryDisk(EFI_HANDLE Disk);


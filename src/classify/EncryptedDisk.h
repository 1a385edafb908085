/** @file
  Whether the disk a boot option names holds a BitLocker volume.
**/
#pragma once

#include "bootmodel/BootEntry.h"
#include "platform/Uefi.h"
#include "platform/protocols/BlockIo.h"

// TRUE when a fixed disk that the entry's path names holds a BitLocker
// volume.
BOOLEAN OptionTargetsEncryptedDisk(const BOOT_ENTRY *Entry);
// TRUE when sector 0 of the disk, or the first sector of one of the four
// partitions its master boot record lists, is a BitLocker volume boot
// sector.
BOOLEAN DiskHasEncryptedVolume(EFI_BLOCK_IO_PROTOCOL *BlockIo);
// TRUE when the 512-byte Sector is a BitLocker volume boot sector.
BOOLEAN IsEncryptedVolumeBootSector(const UINT8 *Sector);

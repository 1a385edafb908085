/** @file
  The MBR recovery target: a disk whose partition of type 0x07 or 0x83
  holds an NTFS volume labelled "QV_RECOVERY", booted later through the
  legacy BIOS.

  Master boot record (sector 0) fields read: four 16-byte entries from
  0x1BE, each with the type at +4 and the start LBA (UINT32) at +8.
**/
#pragma once

#include "platform/Uefi.h"
#include "platform/protocols/BlockIo.h"

constexpr UINTN MBR_PARTITION_ENTRIES_OFFSET = 0x1BE;
constexpr UINTN MBR_PARTITION_ENTRY_SIZE = 16;
constexpr UINTN MBR_PARTITION_ENTRY_COUNT = 4;
constexpr UINT8 MBR_TYPE_NTFS = 0x07;
constexpr UINT8 MBR_TYPE_LINUX = 0x83;
// A block that cannot hold a partition table.
constexpr UINT32 MBR_MIN_BLOCK_SIZE = 512;

// Resets the legacy recovery record, then searches the Block I/O devices
// in the firmware's order for the recovery label. Found: the record gets
// the partition's start LBA and Mbr_OS_Recovery_Handle the disk's handle.
// Not found: the first non-GPT device with the Storage Security Command
// protocol stands in (the record keeps no partition). TRUE when
// Mbr_OS_Recovery_Handle was written.
BOOLEAN FindMbrRecoveryPartition();

// The start LBA of the first partition of the master boot record Sector0
// (at least 512 bytes) on the device whose volume-name record holds the
// label; reads through BlockIo. FALSE when none does.
BOOLEAN FindLabelledPartition(EFI_BLOCK_IO_PROTOCOL *BlockIo, const UINT8 *Sector0, UINT32 *StartLba);

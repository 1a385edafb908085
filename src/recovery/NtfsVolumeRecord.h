/** @file
  The NTFS volume-name record of a partition: where file record 3 of the
  master file table (the $Volume file, which holds the volume label) lies
  according to the partition's boot sector, and the search of that record
  for the recovery label.

  NTFS boot sector fields read (little-endian, unaligned):
    0x0B  UINT16  bytes per sector
    0x0D  UINT8   sectors per cluster
    0x30  UINT64  first cluster of the master file table
    0x40  UINT16  clusters per file record; 0x80 and above: the record is
                  2^(256 - value) bytes
**/
#pragma once

#include "platform/Uefi.h"
#include "platform/protocols/BlockIo.h"

// The boot sector must hold at least the fields above.
constexpr UINTN NTFS_BOOT_SECTOR_FIELDS_SIZE = 0x42;
// A file record larger than this is no file record.
constexpr UINT64 NTFS_MAX_RECORD_SIZE = 0x400000;
// The size taken for a record of whole clusters and for the usual 0xF6.
constexpr UINT64 NTFS_DEFAULT_RECORD_SIZE = 1024;

// Finds the volume-name record of the NTFS partition starting at
// PartitionStart whose boot sector (at least NTFS_BOOT_SECTOR_FIELDS_SIZE
// bytes) is BootSector: *Lba is the record's first block, *Size its size in
// bytes. Both outputs are 0 unless EFI_SUCCESS.
// EFI_INVALID_PARAMETER: a null argument, a zero cluster size, a zero
// sector size, or a clusters-per-record value that gives no record size.
// EFI_NOT_FOUND: a record of size 0 or above 4 MiB, or one whose first
// block lies beyond the medium's last (every sum checked, none may wrap).
EFI_STATUS LocateNtfsVolumeRecord(const EFI_BLOCK_IO_PROTOCOL *BlockIo, const UINT8 *BootSector,
                                  EFI_LBA PartitionStart, EFI_LBA *Lba, UINT64 *Size);

// The recovery label: "QV_RECOVERY" with its null, 24 bytes of UTF-16LE.
constexpr UINTN RECOVERY_LABEL_SIZE = 24;

// TRUE when the label's 24 bytes occur in Record at any byte offset at
// which they fit (odd ones included).
BOOLEAN HoldsRecoveryLabel(const UINT8 *Record, UINTN Size);

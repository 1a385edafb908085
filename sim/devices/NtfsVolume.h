/** @file
  NTFS volumes as the recovery search sees them: a boot sector with the
  geometry fields and, where that geometry puts file record 3 of the
  master file table, a record holding the volume name as NTFS stores it
  ("FILE" record, $VOLUME_NAME attribute 0x60 with the UTF-16LE name).
  Offsets are the on-disk NTFS layout, written out here.
**/
#pragma once

#include <string>

#include "sim/Common.h"

namespace sim {

struct NtfsGeometry {
  UINT16 BytesPerSector = 512;
  UINT8 SectorsPerCluster = 8;
  UINT64 MftCluster = 4;
  UINT16 ClustersPerRecord = 0xF6;  // 2^10: 1024-byte records
};

// The 512-byte boot sector of such a volume.
Bytes NtfsBootSector(const NtfsGeometry &Geometry);

// A 1024-byte file record whose $VOLUME_NAME attribute holds Label, with
// its value moved Shift bytes further (an odd shift puts the name at an
// odd offset in the record).
Bytes NtfsVolumeNameRecord(const std::u16string &Label, size_t Shift = 0);

// The LBA of file record 3 for a partition at StartLba, by the NTFS rules
// for whole-cluster and power-of-two record sizes.
UINT64 NtfsVolumeRecordLba(const NtfsGeometry &Geometry, UINT64 StartLba);

// Writes an NTFS volume into a disk image of 512-byte blocks: the boot
// sector at StartLba and the volume-name record where the geometry puts it.
void PutNtfsVolume(Bytes &Image, UINT64 StartLba, const std::u16string &Label, const NtfsGeometry &Geometry = {},
                   size_t Shift = 0);

}  // namespace sim

/** @file
  Locating the NTFS volume-name record and searching it for the recovery
  label.
**/
#include "recovery/NtfsVolumeRecord.h"

// The $Volume file is record 3 of the master file table.
constexpr UINT64 NTFS_VOLUME_FILE_RECORD = 3;
constexpr UINT64 NTFS_RECORD_SIZE_IS_POWER = 0x80;
// 0xE1 and above give records of 2^1 to 2^31 bytes; the values between
// 0x80 and 0xE0 would give exponents of 32 and more.
constexpr UINT64 NTFS_SMALLEST_POWER_VALUE = 0xE1;
constexpr UINT64 NTFS_LARGEST_POWER_VALUE = 0xFF;

static const UINT8 RecoveryLabel[RECOVERY_LABEL_SIZE] = {
    'Q', 0, 'V', 0, '_', 0, 'R', 0, 'E', 0, 'C', 0, 'O', 0, 'V', 0, 'E', 0, 'R', 0, 'Y', 0, 0, 0};

static UINT16 Read16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8)); }

static UINT64 Read64(const UINT8 *Bytes) {
  UINT64 Value = 0;
  for (UINTN Index = 8; Index-- > 0;) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

// A * B + C without wrapping; FALSE when it would.
static BOOLEAN MultiplyAdd(UINT64 A, UINT64 B, UINT64 C, UINT64 *Result) {
  UINT64 Product = 0;
  return !__builtin_mul_overflow(A, B, &Product) && !__builtin_add_overflow(Product, C, Result);
}

struct NTFS_RECORD_GEOMETRY {
  UINT64 RecordSize;
  UINT64 SectorsPerRecord;
};

// Record size and sectors per record from the clusters-per-record value.
static EFI_STATUS RecordGeometry(const UINT8 *BootSector, NTFS_RECORD_GEOMETRY *Geometry) {
  UINT64 BytesPerSector = Read16(BootSector + 0x0B);
  UINT64 SectorsPerCluster = BootSector[0x0D];
  UINT64 Value = Read16(BootSector + 0x40);
  if (BytesPerSector == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Value >= NTFS_RECORD_SIZE_IS_POWER) {
    if (Value < NTFS_SMALLEST_POWER_VALUE || Value > NTFS_LARGEST_POWER_VALUE) {
      return EFI_INVALID_PARAMETER;
    }
    Geometry->RecordSize = UINT64{1} << (256 - Value);
    Geometry->SectorsPerRecord = Geometry->RecordSize / BytesPerSector;
    return EFI_SUCCESS;
  }
  // A record of whole clusters: Value clusters of SectorsPerCluster
  // sectors. Both factors are below 256, so nothing wraps.
  Geometry->SectorsPerRecord = Value * SectorsPerCluster;
  Geometry->RecordSize = Geometry->SectorsPerRecord * BytesPerSector;
  return EFI_SUCCESS;
}

EFI_STATUS LocateNtfsVolumeRecord(const EFI_BLOCK_IO_PROTOCOL *BlockIo, const UINT8 *BootSector,
                                  EFI_LBA PartitionStart, EFI_LBA *Lba, UINT64 *Size) {
  if (BootSector == nullptr || Lba == nullptr || Size == nullptr || BlockIo == nullptr ||
      BlockIo->Media == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Lba = 0;
  *Size = 0;
  UINT64 SectorsPerCluster = BootSector[0x0D];
  if (SectorsPerCluster == 0) {
    return EFI_INVALID_PARAMETER;
  }
  NTFS_RECORD_GEOMETRY Geometry = {0, 0};
  EFI_STATUS Status = RecordGeometry(BootSector, &Geometry);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Geometry.RecordSize == 0 || Geometry.RecordSize > NTFS_MAX_RECORD_SIZE) {
    return EFI_NOT_FOUND;
  }
  UINT64 MftStart = 0;
  UINT64 RecordLba = 0;
  if (!MultiplyAdd(Read64(BootSector + 0x30), SectorsPerCluster, PartitionStart, &MftStart) ||
      !MultiplyAdd(NTFS_VOLUME_FILE_RECORD, Geometry.SectorsPerRecord, MftStart, &RecordLba) ||
      RecordLba > BlockIo->Media->LastBlock) {
    return EFI_NOT_FOUND;
  }
  *Lba = RecordLba;
  *Size = Geometry.RecordSize;
  return EFI_SUCCESS;
}

BOOLEAN HoldsRecoveryLabel(const UINT8 *Record, UINTN Size) {
  if (Record == nullptr || Size < RECOVERY_LABEL_SIZE) {
    return FALSE;
  }
  for (UINTN Offset = 0; Offset <= Size - RECOVERY_LABEL_SIZE; Offset++) {
    if (CompareMem(Record + Offset, RecoveryLabel, RECOVERY_LABEL_SIZE) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

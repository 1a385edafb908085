// The NTFS volume-name record's place worked out on its own terms, for the
// fuzz targets that check the recovery search against it: the boot
// sector's geometry (whole-cluster records, or 2^(256 - value) bytes for
// values 0xE1 to 0xFF), in 128-bit arithmetic so nothing wraps.
#pragma once

#include <cstdint>

#include "platform/Uefi.h"

struct NtfsRecordPlace {
  EFI_STATUS Status;
  uint64_t Lba;
  uint64_t Size;
};

inline uint64_t LittleEndian(const uint8_t *Bytes, size_t Width) {
  uint64_t Value = 0;
  for (size_t Index = Width; Index-- > 0;) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

inline NtfsRecordPlace NtfsRecordOf(const uint8_t *Sector, uint64_t PartitionStart, uint64_t LastBlock) {
  uint64_t BytesPerSector = LittleEndian(Sector + 11, 2), PerCluster = Sector[13];
  uint64_t Mft = LittleEndian(Sector + 48, 8), PerRecord = LittleEndian(Sector + 64, 2);
  if (PerCluster == 0 || BytesPerSector == 0) {
    return {EFI_INVALID_PARAMETER, 0, 0};
  }
  unsigned __int128 Size, Sectors;
  if (PerRecord >= 0x80) {
    if (PerRecord < 0xE1 || PerRecord > 0xFF) {
      return {EFI_INVALID_PARAMETER, 0, 0};
    }
    Size = static_cast<unsigned __int128>(1) << (256 - PerRecord);
    Sectors = Size / BytesPerSector;
  } else {
    Sectors = static_cast<unsigned __int128>(PerRecord) * PerCluster;
    Size = Sectors * BytesPerSector;
  }
  if (Size == 0 || Size > 0x400000) {
    return {EFI_NOT_FOUND, 0, 0};
  }
  unsigned __int128 Lba = PartitionStart + static_cast<unsigned __int128>(Mft) * PerCluster + 3 * Sectors;
  if (Lba > LastBlock) {
    return {EFI_NOT_FOUND, 0, 0};
  }
  return {EFI_SUCCESS, static_cast<uint64_t>(Lba), static_cast<uint64_t>(Size)};
}

// "QV_RECOVERY" with its null in UTF-16LE.
inline constexpr uint8_t RECOVERY_LABEL_BYTES[24] = {'Q', 0, 'V', 0, '_', 0, 'R', 0, 'E', 0, 'C', 0,
                                                      'O', 0, 'V', 0, 'E', 0, 'R', 0, 'Y', 0, 0,   0};

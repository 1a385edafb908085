// Fuzz target: arbitrary bytes as an NTFS partition's boot sector followed
// by the bytes of a volume-name record. LocateNtfsVolumeRecord must agree
// with the geometry worked out here on its own terms and read nothing past
// the boot sector's fields; the label search must find the pattern exactly
// where a plain search does, reading nothing past the record.
#include <algorithm>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "NtfsGeometryOracle.h"
#include "recovery/NtfsVolumeRecord.h"

namespace {

constexpr const char *TARGET = "ntfs_volume_record";
constexpr uint64_t LAST_BLOCK = 0x40000000;
constexpr uint64_t PARTITION_START = 0x800;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  sim::Machine &Machine = MachineBootedOnce();
  if (Size < NTFS_BOOT_SECTOR_FIELDS_SIZE) {
    return 0;
  }
  // Exact-size copies, so that the sanitizer sees any read beyond them.
  auto Sector = std::make_unique<uint8_t[]>(NTFS_BOOT_SECTOR_FIELDS_SIZE);
  std::memcpy(Sector.get(), Data, NTFS_BOOT_SECTOR_FIELDS_SIZE);
  size_t RecordSize = Size - NTFS_BOOT_SECTOR_FIELDS_SIZE;
  auto Record = std::make_unique<uint8_t[]>(RecordSize);
  std::memcpy(Record.get(), Data + NTFS_BOOT_SECTOR_FIELDS_SIZE, RecordSize);

  EFI_BLOCK_IO_MEDIA Media{};
  Media.BlockSize = 512;
  Media.LastBlock = LAST_BLOCK;
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  BlockIo.Media = &Media;
  EFI_LBA Lba = 1;
  UINT64 Found = 1;
  EFI_STATUS Status = LocateNtfsVolumeRecord(&BlockIo, Sector.get(), PARTITION_START, &Lba, &Found);
  NtfsRecordPlace Want = NtfsRecordOf(Sector.get(), PARTITION_START, LAST_BLOCK);
  FuzzCheck(TARGET, Status == Want.Status, "status disagrees");
  FuzzCheck(TARGET, Lba == Want.Lba && Found == Want.Size, "record position or size disagrees");

  const uint8_t *Label = RECOVERY_LABEL_BYTES;
  bool Plain = std::search(Record.get(), Record.get() + RecordSize, Label, Label + 24) !=
               Record.get() + RecordSize;
  FuzzCheck(TARGET, (HoldsRecoveryLabel(Record.get(), RecordSize) != FALSE) == Plain, "label search disagrees");
  FuzzCheckNoLeaks(TARGET, Machine);
  return 0;
}

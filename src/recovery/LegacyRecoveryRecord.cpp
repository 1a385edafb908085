/** @file
  Writing the legacy recovery record through the Legacy Region 2 protocol.
**/
#include "recovery/LegacyRecoveryRecord.h"

#include "platform/protocols/LegacyRegion2.h"

// Changes the record while its region is unlocked: SetLegacyRecoveryRecord unlocks, ApplyRequest
// picks the writes, then the region is locked again. Nothing is kept between calls but the record
// itself, so one call must store a start LBA before a later one can arm it.
static VOID WriteStartLba(UINT32 Lba) {
  // Low byte first: 0x00000800 is stored as 00 08 00 00.
  UINT8 Bytes[4] = {static_cast<UINT8>(Lba), static_cast<UINT8>(Lba >> 8), static_cast<UINT8>(Lba >> 16),
                    static_cast<UINT8>(Lba >> 24)};
  WriteLowMemory(LEGACY_RECOVERY_START_LBA_ADDRESS, Bytes, sizeof(Bytes));
}

static UINT32 ReadStartLba() {
  // Preset to LEGACY_RECOVERY_NO_PARTITION, so a read that leaves the bytes untouched cannot lead
  // to arming.
  UINT8 Bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  ReadLowMemory(LEGACY_RECOVERY_START_LBA_ADDRESS, Bytes, sizeof(Bytes));
  // The top byte is widened first; as an int, 0x80 or more would shift into the sign bit.
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

static VOID WriteArmed(UINT8 Armed) { WriteLowMemory(LEGACY_RECOVERY_ARMED_ADDRESS, &Armed, sizeof(Armed)); }

static VOID ApplyRequest(UINT8 Request, UINT32 Value) {
  switch (Request) {
    case LEGACY_RECOVERY_RESET:
      WriteStartLba(LEGACY_RECOVERY_NO_PARTITION);
      WriteArmed(0);
      break;
    case LEGACY_RECOVERY_SET_START_LBA:
      WriteStartLba(Value);
      break;
    case LEGACY_RECOVERY_ARM:
      // Tests the stored LBA, not Value; after a reset the flag therefore stays 0.
      if (ReadStartLba() != LEGACY_RECOVERY_NO_PARTITION) {
        WriteArmed(1);
      }
      break;
    default:
      break;
  }
}

EFI_STATUS SetLegacyRecoveryRecord(UINT8 Request, UINT32 Value) {
  EFI_LEGACY_REGION2_PROTOCOL *Region = nullptr;
  EFI_STATUS Status = LocateProtocol(&Region);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Granularity = 0;
  Status = Region->UnLock(Region, LEGACY_RECOVERY_REGION_START, LEGACY_RECOVERY_REGION_LENGTH, &Granularity);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ApplyRequest(Request, Value);
  return Region->Lock(Region, LEGACY_RECOVERY_REGION_START, LEGACY_RECOVERY_REGION_LENGTH, &Granularity);
}

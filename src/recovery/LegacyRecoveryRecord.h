/** @file
  The legacy recovery record: two fields in the shadowed legacy BIOS
  region that tell the legacy BIOS's recovery code which partition to
  boot. The 0x85 bytes from 0xF8000 are unlocked for each change and locked
  again.

    0xF807A  UINT8   armed: 0 no, 1 boot the recovery partition
    0xF807B  UINT32  start LBA of the recovery partition (little-endian,
                     unaligned); 0xFFFFFFFF none
**/
#pragma once

#include "platform/Uefi.h"

constexpr UINT32 LEGACY_RECOVERY_REGION_START = 0xF8000;
constexpr UINT32 LEGACY_RECOVERY_REGION_LENGTH = 0x85;
constexpr UINT32 LEGACY_RECOVERY_ARMED_ADDRESS = 0xF807A;
constexpr UINT32 LEGACY_RECOVERY_START_LBA_ADDRESS = 0xF807B;
constexpr UINT32 LEGACY_RECOVERY_NO_PARTITION = 0xFFFFFFFF;

constexpr UINT8 LEGACY_RECOVERY_RESET = 0;          // no partition, not armed
constexpr UINT8 LEGACY_RECOVERY_SET_START_LBA = 1;  // the partition's start; the flag kept
constexpr UINT8 LEGACY_RECOVERY_ARM = 2;            // armed, when a partition is set

// Carries out Request (Value is the start LBA for SET_START_LBA). Returns
// the Legacy Region 2 protocol's lookup or UnLock failure (nothing is
// written then), else the status of Lock. An unknown request changes
// nothing but still unlocks and locks.
EFI_STATUS SetLegacyRecoveryRecord(UINT8 Request, UINT32 Value);

/** @file
  The chipset's Legacy Region 2 protocol over the simulator's low memory:
  UnLock makes a range of the shadowed BIOS region writable, Lock makes it
  read-only again. The model records every call and checks that low
  memory inside a locked range is not changed behind its back. Also the
  legacy recovery record as the legacy BIOS reads it (0xF807A armed byte,
  0xF807B start LBA).
**/
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/protocols/LegacyRegion2.h"
#include "sim/Machine.h"

namespace sim {

struct LegacyRegionCall {
  std::string Member;  // "Lock", "UnLock", "BootLock", "Decode"
  UINT32 Start;
  UINT32 Length;
  bool GranularityGiven;
};

class LegacyRegionModel : public Device {
 public:
  LegacyRegionModel();
  void Install(Machine &M) override;

  std::vector<LegacyRegionCall> Calls;
  // What UnLock answers (an error writes nothing open).
  EFI_STATUS UnLockStatus = EFI_SUCCESS;
  // Changes made to 0xF8000-0xFFFFF while it was locked, found at the next
  // UnLock or VerifyLocked ("0xF807A" for each changed byte).
  std::vector<std::string> WritesWhileLocked;
  // Looks for changes to the locked region now (at the end of a test).
  void VerifyLocked(Machine &M);

 private:
  static EFI_STATUS EFIAPI Decode(EFI_LEGACY_REGION2_PROTOCOL *, UINT32, UINT32, UINT32 *, BOOLEAN *);
  static EFI_STATUS EFIAPI Lock(EFI_LEGACY_REGION2_PROTOCOL *This, UINT32 Start, UINT32 Length, UINT32 *Granularity);
  static EFI_STATUS EFIAPI BootLock(EFI_LEGACY_REGION2_PROTOCOL *This, UINT32 Start, UINT32 Length,
                                    UINT32 *Granularity);
  static EFI_STATUS EFIAPI UnLock(EFI_LEGACY_REGION2_PROTOCOL *This, UINT32 Start, UINT32 Length,
                                  UINT32 *Granularity);
  static EFI_STATUS EFIAPI GetInfo(EFI_LEGACY_REGION2_PROTOCOL *, UINT32 *, VOID **);
  struct TABLE {
    EFI_LEGACY_REGION2_PROTOCOL Protocol;  // first: the interface leads back here
    LegacyRegionModel *Owner;
  };
  static LegacyRegionModel &Of(EFI_LEGACY_REGION2_PROTOCOL *This);
  EFI_STATUS Range(const char *Member, UINT32 Start, UINT32 Length, UINT32 *Granularity);
  void Snapshot(Machine &M);

  bool Unlocked_ = false;
  std::vector<UINT8> LockedImage_;
};

// The legacy recovery record in low memory.
UINT8 LegacyRecoveryArmed(Machine &M);
UINT32 LegacyRecoveryStartLba(Machine &M);
// Sets both fields (a record left by an earlier boot, say).
void SetLegacyRecoveryRecordBytes(Machine &M, UINT8 Armed, UINT32 StartLba);

}  // namespace sim

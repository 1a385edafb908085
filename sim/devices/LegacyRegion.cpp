/** @file
  The Legacy Region 2 protocol model and the legacy recovery record.
**/
#include "sim/devices/LegacyRegion.h"

#include <cstring>
#include <sstream>

namespace sim {

namespace {

// 70101EAF-0085-440C-B356-8EE36FEF24F0
constexpr EFI_GUID LEGACY_REGION2_GUID = {
    0x70101EAF, 0x0085, 0x440C, {0xB3, 0x56, 0x8E, 0xE3, 0x6F, 0xEF, 0x24, 0xF0}};
// The watched window is half-open: 0xF8000 up to but not including 0x100000, 0x8000 bytes in all.
// Range accepts starts from 0xC0000, but only this upper part is snapshotted and compared.
constexpr UINT32 SHADOW_START = 0xF8000;
constexpr UINT32 SHADOW_END = 0x100000;
constexpr UINT32 RECORD_ARMED = 0xF807A;
constexpr UINT32 RECORD_START_LBA = 0xF807B;

std::string Hex(UINT32 Value) {
  std::ostringstream Out;
  Out << "0x" << std::hex << std::uppercase << Value;
  return Out.str();
}

}  // namespace

LegacyRegionModel::LegacyRegionModel() = default;

void LegacyRegionModel::Install(Machine &M) {
  auto &Table = M.Keep<TABLE>();
  Table.Protocol = {&Decode, &Lock, &BootLock, &UnLock, &GetInfo};
  Table.Owner = this;
  // Each Install begins locked, and the snapshot below is the baseline for that state. Without it
  // LockedImage_ would still be empty when VerifyLocked indexes it.
  Unlocked_ = false;
  Snapshot(M);
  M.InstallProtocol(nullptr, LEGACY_REGION2_GUID, &Table.Protocol);
}

LegacyRegionModel &LegacyRegionModel::Of(EFI_LEGACY_REGION2_PROTOCOL *This) {
  return *reinterpret_cast<TABLE *>(This)->Owner;
}

void LegacyRegionModel::Snapshot(Machine &M) {
  UINT8 *Low = M.Hardware().LowMemory();
  LockedImage_.assign(Low + SHADOW_START, Low + SHADOW_END);
}

// Compares contents, not accesses: rewriting a byte with the value it already had goes unseen, and
// several changes to one byte between two checks give one entry.
void LegacyRegionModel::VerifyLocked(Machine &M) {
  if (Unlocked_) {
    return;
  }
  UINT8 *Low = M.Hardware().LowMemory();
  for (UINT32 Address = SHADOW_START; Address < SHADOW_END; Address++) {
    if (Low[Address] != LockedImage_[Address - SHADOW_START]) {
      WritesWhileLocked.push_back(Hex(Address));
    }
  }
  // Takes the changed bytes as the new baseline, so the next check does not report them again.
  Snapshot(M);
}

EFI_STATUS LegacyRegionModel::Range(const char *Member, UINT32 Start, UINT32 Length, UINT32 *Granularity) {
  Machine &M = Machine::Current();
  M.Record(std::string("LegacyRegion2.") + Member, Hex(Start) + " " + Hex(Length));
  // Recorded before the arguments are checked, so rejected calls appear in Calls too.
  Calls.push_back({Member, Start, Length, Granularity != nullptr});
  if (Granularity == nullptr || Start < 0xC0000 || Length == 0 || Length > SHADOW_END - Start) {
    return EFI_INVALID_PARAMETER;
  }
  *Granularity = 0x4000;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LegacyRegionModel::Decode(EFI_LEGACY_REGION2_PROTOCOL *, UINT32, UINT32, UINT32 *, BOOLEAN *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI LegacyRegionModel::Lock(EFI_LEGACY_REGION2_PROTOCOL *This, UINT32 Start, UINT32 Length,
                                          UINT32 *Granularity) {
  LegacyRegionModel &Model = Of(This);
  EFI_STATUS Status = Model.Range("Lock", Start, Length, Granularity);
  if (Status == EFI_SUCCESS) {
    Model.Unlocked_ = false;
    // Whatever was written while the window was open becomes the baseline here and is not
    // reported.
    Model.Snapshot(Machine::Current());
  }
  return Status;
}

EFI_STATUS EFIAPI LegacyRegionModel::BootLock(EFI_LEGACY_REGION2_PROTOCOL *This, UINT32 Start, UINT32 Length,
                                              UINT32 *Granularity) {
  // Records and checks the call like Lock, but leaves Unlocked_ and the snapshot as they were.
  return Of(This).Range("BootLock", Start, Length, Granularity);
}

EFI_STATUS EFIAPI LegacyRegionModel::UnLock(EFI_LEGACY_REGION2_PROTOCOL *This, UINT32 Start, UINT32 Length,
                                            UINT32 *Granularity) {
  LegacyRegionModel &Model = Of(This);
  // Must come before Unlocked_ is set, because VerifyLocked returns at once when it is true.
  // Changes made under the lock would otherwise be absorbed by the next Lock's snapshot.
  Model.VerifyLocked(Machine::Current());
  EFI_STATUS Status = Model.Range("UnLock", Start, Length, Granularity);
  // The preset error answers only a call with good arguments. By then Range has recorded the call
  // and written the granularity, but Unlocked_ keeps its value.
  if (Status == EFI_SUCCESS && Model.UnLockStatus != EFI_SUCCESS) {
    return Model.UnLockStatus;
  }
  if (Status == EFI_SUCCESS) {
    Model.Unlocked_ = true;
  }
  return Status;
}

EFI_STATUS EFIAPI LegacyRegionModel::GetInfo(EFI_LEGACY_REGION2_PROTOCOL *, UINT32 *, VOID **) {
  return EFI_UNSUPPORTED;
}

UINT8 LegacyRecoveryArmed(Machine &M) { return M.Hardware().LowMemory()[RECORD_ARMED]; }

UINT32 LegacyRecoveryStartLba(Machine &M) {
  UINT32 Value = 0;
  // The field starts at an odd address, so it is copied bytewise instead of read through a UINT32
  // pointer.
  std::memcpy(&Value, M.Hardware().LowMemory() + RECORD_START_LBA, 4);
  return Value;
}

// Bytes changed here while the window is locked count as writes behind the lock, unless Install or
// Lock takes a new snapshot before the next check.
void SetLegacyRecoveryRecordBytes(Machine &M, UINT8 Armed, UINT32 StartLba) {
  M.Hardware().LowMemory()[RECORD_ARMED] = Armed;
  std::memcpy(M.Hardware().LowMemory() + RECORD_START_LBA, &StartLba, 4);
}

}  // namespace sim

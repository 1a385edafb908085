// Fuzz target: arbitrary bytes as the first blocks of an MBR disk, searched
// by FindMbrRecoveryPartition. Whether the label is found, and the start
// LBA put into the legacy recovery record, must be what the partition
// entries, the NTFS boot sectors and the records say when read here on
// their own terms; entries and records past the disk only fail to read.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "NtfsGeometryOracle.h"
#include "core/DriverGuids.h"
#include "recovery/MbrRecoveryPartition.h"
#include "sim/devices/BlockDevice.h"
#include "sim/devices/LegacyRegion.h"

namespace {

constexpr const char *TARGET = "mbr_recovery";
constexpr size_t BLOCKS = 64;

struct Setup {
  sim::Machine Machine;
  std::shared_ptr<sim::Medium> Disk = std::make_shared<sim::Medium>();
  EFI_HANDLE Handle = nullptr;
};

Setup &Booted() {
  static Setup *S = [] {
    auto *Made = new Setup();
    Made->Disk->Data = sim::Bytes(BLOCKS * 512, 0);
    Made->Machine.Add<sim::LegacyRegionModel>();
    Made->Machine.Boot();
    InitializeFirmwareServices(Made->Machine.DriverImageHandle(), Made->Machine.SystemTable());
    Made->Handle = Made->Machine.CreateHandle("disk");
    sim::BlockDevice::Install(Made->Machine, Made->Handle, Made->Disk);
    return Made;
  }();
  return *S;
}

// The start LBA of the labelled partition, or 0xFFFFFFFF.
uint32_t ExpectedStart(const sim::Bytes &Disk) {
  for (size_t Entry = 0; Entry < 4; Entry++) {
    const uint8_t *Bytes = Disk.data() + 0x1BE + 16 * Entry;
    uint32_t Start = static_cast<uint32_t>(LittleEndian(Bytes + 8, 4));
    if (Start == 0 || Start >= BLOCKS || (Bytes[4] != 0x07 && Bytes[4] != 0x83)) {
      continue;
    }
    NtfsRecordPlace Place = NtfsRecordOf(Disk.data() + size_t{Start} * 512, Start, BLOCKS - 1);
    if (Place.Status != EFI_SUCCESS) {
      continue;
    }
    uint64_t Blocks = (std::max<uint64_t>(Place.Size, 512) + 511) / 512;
    if (Blocks > BLOCKS - Place.Lba) {
      continue;
    }
    const uint8_t *Record = Disk.data() + Place.Lba * 512;
    if (std::search(Record, Record + Blocks * 512, RECOVERY_LABEL_BYTES, RECOVERY_LABEL_BYTES + 24) !=
        Record + Blocks * 512) {
      return Start;
    }
  }
  return 0xFFFFFFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Setup &S = Booted();
  std::fill(S.Disk->Data.begin(), S.Disk->Data.end(), 0);
  std::memcpy(S.Disk->Data.data(), Data, std::min(Size, S.Disk->Data.size()));
  BOOLEAN Found = FALSE;
  sim::RunResult Result = S.Machine.Run([&] { Found = FindMbrRecoveryPartition(); });
  FuzzCheck(TARGET, Result.Returned, "the search did not return");
  uint32_t Start = ExpectedStart(S.Disk->Data);
  FuzzCheck(TARGET, (Found != FALSE) == (Start != 0xFFFFFFFF), "found disagrees");
  FuzzCheck(TARGET, sim::LegacyRecoveryStartLba(S.Machine) == Start, "legacy record disagrees");
  FuzzCheck(TARGET, sim::LegacyRecoveryArmed(S.Machine) == 0, "the search armed the record");
  FuzzCheckNoLeaks(TARGET, S.Machine);
  S.Machine.Variables().Remove(u"Mbr_OS_Recovery_Handle", gPlatformVendorGuid);
  S.Machine.Trace().Clear();
  return 0;
}

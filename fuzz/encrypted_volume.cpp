// Fuzz target: arbitrary bytes as the first sectors of a disk, read by the
// BitLocker volume test. The answer must be what the master boot record and
// the volume boot sectors say, worked out here on their own terms; reads
// of partitions that start beyond the disk must only fail.
#include <cstring>

#include "FuzzSupport.h"
#include "classify/EncryptedDisk.h"
#include "sim/Machine.h"
#include "sim/devices/BlockDevice.h"

namespace {

using sim::Bytes;

constexpr size_t BLOCKS = 64;

[[noreturn]] void Fail(const char *What) { FuzzFailure("encrypted_volume", What); }

bool FveSector(const uint8_t *S) {
  if (std::memcmp(S + 3, "-FVE-FS-", 8) != 0) {
    return false;
  }
  for (size_t Index = 14; Index <= 20; Index++) {
    if (S[Index] != 0) {
      return false;
    }
  }
  return S[22] == 0 && S[23] == 0 && S[32] == 0 && S[33] == 0 && S[34] == 0 && S[35] == 0;
}

bool Expected(const Bytes &Disk) {
  bool SawZero = false;
  for (size_t Entry = 0; Entry < 4; Entry++) {
    uint32_t Start = 0;
    std::memcpy(&Start, Disk.data() + 0x1C6 + 16 * Entry, 4);
    SawZero = SawZero || Start == 0;
    if (Start < BLOCKS && FveSector(Disk.data() + size_t{Start} * 512)) {
      return true;
    }
  }
  return !SawZero && FveSector(Disk.data());
}

struct Setup {
  sim::Machine Machine;
  std::shared_ptr<sim::Medium> Disk = std::make_shared<sim::Medium>();
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
};

Setup &Booted() {
  static Setup *S = [] {
    auto *Made = new Setup();
    Made->Disk->Data = Bytes(BLOCKS * 512, 0);
    Made->Machine.Boot();
    StartDriverOn(Made->Machine);
    Made->BlockIo =
        sim::BlockDevice::Install(Made->Machine, Made->Machine.CreateHandle("disk"), Made->Disk).Protocol();
    return Made;
  }();
  return *S;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Setup &S = Booted();
  std::fill(S.Disk->Data.begin(), S.Disk->Data.end(), 0);
  std::memcpy(S.Disk->Data.data(), Data, std::min(Size, S.Disk->Data.size()));
  if (IsEncryptedVolumeBootSector(S.Disk->Data.data()) != FveSector(S.Disk->Data.data())) {
    Fail("the boot sector test disagrees");
  }
  if (DiskHasEncryptedVolume(S.BlockIo) != Expected(S.Disk->Data)) {
    Fail("the disk test disagrees");
  }
  FuzzCheckNoLeaks("encrypted_volume", S.Machine);
  S.Machine.Trace().Clear();
  return 0;
}

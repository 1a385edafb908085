// Fuzz target: arbitrary bytes as the GPT header and entries of a disk
// (blocks 1 to 33) whose first partition holds the platform's recovery
// loader. The platform's partition driver makes what partitions the table
// gives; FindGptRecoveryVolume must find the volume exactly when the first
// entry made a GPT partition, leave no file open and leak nothing. An
// entry count times entry size that overflows is one of the inputs.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "core/DriverGuids.h"
#include "recovery/RecoveryVolume.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/PartitionDriver.h"
#include "sim/devices/StorageController.h"

namespace {

constexpr const char *TARGET = "gpt_recovery";
constexpr UINT32 BLOCKS = 256;

struct Setup {
  sim::Machine Machine;
  std::shared_ptr<sim::Medium> Disk = std::make_shared<sim::Medium>();
  std::shared_ptr<sim::FileTree> Volume = std::make_shared<sim::FileTree>();
  sim::Bytes Mbr;
};

Setup &Made() {
  static Setup *S = [] {
    auto *New = new Setup();
    New->Mbr = sim::MbrImage(0, {{1, BLOCKS - 1, 0xEE}}, BLOCKS);
    New->Disk->Data = New->Mbr;
    New->Disk->Volumes[1] = New->Volume;
    New->Volume->AddFile(u"\\EFI\\QV\\SystemRecovery\\bootmgfw.efi", {'M', 'Z'});
    New->Machine.Add<sim::StorageDrivers>();
    New->Machine.Add<sim::StorageController>(sim::SataControllerFunction()).Attach("disk", New->Disk);
    return New;
  }();
  return *S;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Setup &S = Made();
  S.Disk->Data = S.Mbr;
  std::memcpy(S.Disk->Data.data() + 512, Data, std::min<size_t>(Size, 33 * 512));
  S.Machine.Boot();
  InitializeFirmwareServices(S.Machine.DriverImageHandle(), S.Machine.SystemTable());
  for (EFI_HANDLE Handle : S.Machine.Handles().Handles()) {
    S.Machine.BootServices()->ConnectController(Handle, nullptr, nullptr, TRUE);
  }
  std::vector<sim::PartitionEntry> Table = sim::ReadPartitionTable(S.Disk->Data, 512);
  bool Expected = std::any_of(Table.begin(), Table.end(), [](const sim::PartitionEntry &Entry) {
    return Entry.Number == 1 && Entry.SignatureType == 2;
  });
  BOOLEAN Found = FALSE;
  sim::RunResult Result = S.Machine.Run([&] { Found = FindGptRecoveryVolume(); });
  FuzzCheck(TARGET, Result.Returned, "the search did not return");
  FuzzCheck(TARGET, (Found != FALSE) == Expected, "found disagrees with the partition table");
  FuzzCheck(TARGET, S.Volume->OpenFiles == 0, "a file was left open");
  FuzzCheckNoLeaks(TARGET, S.Machine);
  return 0;
}

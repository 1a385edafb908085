/** @file
  What a boot option refresh costs on a desktop whose SATA controllers hold
  N disks, each with an EFI system partition and the operating system
  loader that its installer stored as a short-form option (N stored
  options): the first refresh, which finds the loaders' partitions and
  covers each disk by its loader, and a second refresh with nothing
  changed. The counts come from the simulator, so they are the same on
  every run.
**/
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "refresh/BootOptionRefresh.h"
#include "core/DriverState.h"
#include "me/MeInterfaces.h"
#include "sim/Machine.h"
#include "sim/devices/BootManagerHooks.h"
#include "../../support/LoaderDisk.h"
#include "entry/ManageabilityEntry.h"

namespace {

constexpr UINT32 FIRST_SIGNATURE = 0x5A5A0000;
const std::u16string LOADER = u"\\EFI\\BOOT\\GRUBX64.EFI";

struct Cost {
  uint64_t GetVariables = 0, SetVariables = 0, NonVolatileWrites = 0, HandleBuffers = 0, HandleProtocols = 0,
           Connects = 0, FirmwareCalls = 0, BlocksRead = 0;
  size_t OptionsAfter = 0;
};

class Desktop {
 public:
  explicit Desktop(int Disks) {
    M_.Add<sim::BootManagerHooks>();
    M_.Add<sim::StorageDrivers>();
    M_.OnBoot([](sim::Machine &M) { M.InstallProtocol(nullptr, gFullBootPathMarkerGuid, nullptr); });
    Disks_.emplace(M_, Disks, FIRST_SIGNATURE, LOADER);
  }

  // Boots, starts the driver, connects everything as the boot manager has
  // by then, and measures one refresh.
  Cost Refresh() {
    M_.Boot();
    M_.RunEntryPoint(ManageabilityEntryPoint);
    loader_disk::ConnectEverything(M_);
    uint64_t Blocks = Disks_->BlocksRead();
    uint64_t Writes = M_.Variables().NonVolatileWrites();
    M_.Trace().Clear();
    M_.Run(RefreshBootOptions);
    Cost C;
    const sim::CallTrace &T = M_.Trace();
    C.GetVariables = T.ArgumentsOf("GetVariable").size();
    C.SetVariables = T.ArgumentsOf("SetVariable").size();
    C.NonVolatileWrites = M_.Variables().NonVolatileWrites() - Writes;
    C.HandleBuffers = T.ArgumentsOf("LocateHandleBuffer").size();
    C.HandleProtocols = T.Count("HandleProtocol");
    C.Connects = T.Count("ConnectController");
    C.FirmwareCalls = T.Size();
    C.BlocksRead = Disks_->BlocksRead() - Blocks;
    auto Order = M_.Variables().Find(u"BootOrder", gEfiGlobalVariableGuid);
    C.OptionsAfter = Order ? Order->Data.size() / 2 : 0;
    return C;
  }

 private:
  sim::Machine M_;
  std::optional<loader_disk::LoaderDesktop> Disks_;
};

}  // namespace

int main() {
  const int Sizes[] = {4, 16, 64, 256};
  std::vector<std::pair<std::string, Cost>> Columns;
  for (int Disks : Sizes) {
    Desktop Machine(Disks);
    Columns.push_back({std::to_string(Disks) + " first", Machine.Refresh()});
    Columns.push_back({std::to_string(Disks) + " unchanged", Machine.Refresh()});
  }
  std::printf("Boot option refresh, N SATA disks each with a short-form loader option stored\n\n");
  std::printf("%-34s", "disks, refresh");
  for (const auto &Column : Columns) {
    std::printf("%14s", Column.first.c_str());
  }
  std::printf("\n");
  struct Row {
    const char *Label;
    uint64_t Cost::*Field;
  };
  for (Row R : {Row{"GetVariable calls", &Cost::GetVariables}, Row{"SetVariable calls", &Cost::SetVariables},
                Row{"  of them non-volatile writes", &Cost::NonVolatileWrites},
                Row{"LocateHandleBuffer calls", &Cost::HandleBuffers},
                Row{"HandleProtocol calls", &Cost::HandleProtocols}, Row{"ConnectController calls", &Cost::Connects},
                Row{"firmware calls in all", &Cost::FirmwareCalls}, Row{"blocks read (all disks)", &Cost::BlocksRead}}) {
    std::printf("%-34s", R.Label);
    for (const auto &Column : Columns) {
      std::printf("%14llu", static_cast<unsigned long long>(Column.second.*R.Field));
    }
    std::printf("\n");
  }
  std::printf("%-34s", "options in BootOrder after");
  for (const auto &Column : Columns) {
    std::printf("%14zu", Column.second.OptionsAfter);
  }
  std::printf("\n");
  return 0;
}

/** @file
  What a boot option refresh costs on a desktop whose SATA controllers hold
  N disks, each with an EFI system partition and the operating system
  loader that its installer stored as a short-form option (N stored
  options): the first refresh, which finds the loaders' partitions (and
  covers each disk by its loader while the partition cache holds it), and
  a second refresh with nothing changed. The counts come from the
  simulator, so they are the same on every run.
**/
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "refresh/BootOptionRefresh.h"
#include "core/DriverState.h"
#include "me/MeInterfaces.h"
#include "sim/Machine.h"
#include "sim/devices/BootManagerHooks.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/PartitionDriver.h"
#include "../../refresh/LoaderDisk.h"
#include "sim/devices/StorageController.h"
#include "entry/ManageabilityEntry.h"

namespace {

using sim::Bytes;

constexpr UINT32 FIRST_SIGNATURE = 0x5A5A0000;
constexpr int DISKS_PER_CONTROLLER = 16;
const std::u16string LOADER = u"\\EFI\\BOOT\\GRUBX64.EFI";

using loader_disk::DiskImage;

// The installer's option, as other firmware writes it: no trailer.
Bytes LoaderOption(UINT32 Signature) {
  Bytes Path = loader_disk::ShortForm(Signature, LOADER);
  const std::u16string Description = u"Linux";
  Bytes Image = {1, 0, 0, 0, static_cast<UINT8>(Path.size()), static_cast<UINT8>(Path.size() >> 8)};
  for (char16_t Character : Description) {
    Image.insert(Image.end(), {static_cast<UINT8>(Character), 0});
  }
  Image.insert(Image.end(), {0, 0});
  Image.insert(Image.end(), Path.begin(), Path.end());
  return Image;
}

struct Cost {
  uint64_t GetVariables = 0, SetVariables = 0, NonVolatileWrites = 0, HandleBuffers = 0, Connects = 0, BlocksRead = 0;
  size_t OptionsAfter = 0;
};

class Desktop {
 public:
  explicit Desktop(int Disks) {
    M_.Add<sim::BootManagerHooks>();
    M_.Add<sim::StorageDrivers>();
    M_.OnBoot([](sim::Machine &M) { M.InstallProtocol(nullptr, gFullBootPathMarkerGuid, nullptr); });
    Bytes Order;
    for (int Index = 0; Index < Disks; Index++) {
      if (Index % DISKS_PER_CONTROLLER == 0) {
        sim::PciFunction Function = sim::SataControllerFunction(static_cast<UINT8>(Index / DISKS_PER_CONTROLLER));
        Function.Name += " " + std::to_string(Index / DISKS_PER_CONTROLLER);
        Controller_ = &M_.Add<sim::StorageController>(Function);
      }
      auto Disk = std::make_shared<sim::Medium>();
      Disk->Data = DiskImage(FIRST_SIGNATURE + Index);
      auto Tree = std::make_shared<sim::FileTree>();
      Tree->AddFile(LOADER, Bytes(4096, 0x90));
      Disk->Volumes[1] = Tree;
      Controller_->Attach("disk " + std::to_string(Index), Disk);
      Disks_.push_back(Disk);
      Trees_.push_back(Tree);
      char Name[16];
      std::snprintf(Name, sizeof(Name), "Boot%04X", Index);
      M_.Variables().Put(sim::Utf16(Name), gEfiGlobalVariableGuid, 7, LoaderOption(FIRST_SIGNATURE + Index));
      Order.insert(Order.end(), {static_cast<UINT8>(Index), static_cast<UINT8>(Index >> 8)});
    }
    M_.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, Order);
  }

  // Boots, starts the driver, connects everything as the boot manager has
  // by then, and measures one refresh.
  Cost Refresh() {
    M_.Boot();
    M_.RunEntryPoint(ManageabilityEntryPoint);
    EFI_HANDLE *Handles = nullptr;
    UINTN Count = 0;
    M_.BootServices()->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles);
    for (UINTN Index = 0; Index < Count; Index++) {
      M_.BootServices()->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
    }
    M_.BootServices()->FreePool(Handles);
    uint64_t Blocks = BlocksRead();
    uint64_t Writes = M_.Variables().NonVolatileWrites();
    M_.Trace().Clear();
    M_.Run(RefreshBootOptions);
    Cost C;
    const sim::CallTrace &T = M_.Trace();
    C.GetVariables = T.ArgumentsOf("GetVariable").size();
    C.SetVariables = T.ArgumentsOf("SetVariable").size();
    C.NonVolatileWrites = M_.Variables().NonVolatileWrites() - Writes;
    C.HandleBuffers = T.ArgumentsOf("LocateHandleBuffer").size();
    C.Connects = T.ArgumentsOf("ConnectController").size();
    C.BlocksRead = BlocksRead() - Blocks;
    auto Order = M_.Variables().Find(u"BootOrder", gEfiGlobalVariableGuid);
    C.OptionsAfter = Order ? Order->Data.size() / 2 : 0;
    return C;
  }

 private:
  uint64_t BlocksRead() const {
    uint64_t Blocks = 0;
    for (const auto &Disk : Disks_) {
      Blocks += Disk->BlocksRead;
    }
    return Blocks;
  }

  sim::Machine M_;
  sim::StorageController *Controller_ = nullptr;
  std::vector<std::shared_ptr<sim::Medium>> Disks_;
  std::vector<std::shared_ptr<sim::FileTree>> Trees_;
};

}  // namespace

int main() {
  const int Sizes[] = {4, 16, 64};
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
                Row{"ConnectController calls", &Cost::Connects}, Row{"blocks read (all disks)", &Cost::BlocksRead}}) {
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

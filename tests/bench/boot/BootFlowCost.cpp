/** @file
  What booting one option costs on a desktop of eight SATA disks, each with
  a loader on its EFI system partition and the short-form option its
  installer stored: BootOption of disk 5's option, the whole flow from the
  permission lists to the loader's return, with "HDDP" naming the
  partition first, third, or not at all, and every controller connected as
  the boot manager has them by then. The counts come from the simulator, so
  they are the same on every run.
**/
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../../support/LoaderDisk.h"
#include "bootexec/BootOption.h"
#include "bootmodel/BootEntry.h"
#include "core/DriverGuids.h"
#include "entry/ManageabilityEntry.h"
#include "paths/ShortFormExpansion.h"
#include "sim/Machine.h"
#include "sim/devices/BootManagerHooks.h"

namespace {

using sim::Bytes;

constexpr int DISKS = 8;
constexpr UINT16 WANTED = 5;
constexpr UINT32 FIRST_SIGNATURE = 0x5A5A2000;
const std::u16string LOADER = u"\\EFI\\BOOT\\GRUBX64.EFI";

// The platform's lists, as the boot manager leaves them: UEFI booting on
// with no entry disabled, legacy off, every device class allowed.
void PutPlatformLists(sim::Machine &M) {
  Bytes Uefi(104, 0), Legacy(104, 0);
  Uefi[77] = 1;  // ListEnabled
  M.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, Uefi);
  M.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, Legacy);
  M.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, 1});
}

struct Cost {
  std::string Name;
  uint64_t Connects = 0, HandleBuffers = 0, GetVariables = 0, SetVariables = 0, NonVolatileWrites = 0,
           BlocksRead = 0, StatusCodes = 0, FirmwareCalls = 0;
  EFI_STATUS BootStatus = EFI_NOT_STARTED;
};

Cost Measure(const std::string &Name, const std::vector<UINT16> &Cached) {
  sim::Machine M;
  M.Add<sim::BootManagerHooks>();
  M.Add<sim::StorageDrivers>();
  loader_disk::LoaderDesktop Desktop(M, DISKS, FIRST_SIGNATURE, LOADER);
  PutPlatformLists(M);
  if (!Cached.empty()) {
    M.Variables().Put(u"HDDP", gHddpCacheGuid, 7, loader_disk::PartitionCache(Cached, FIRST_SIGNATURE));
  }
  // What the loader's bytes load as.
  sim::ImageSpec Loader;
  Loader.Name = "loader";
  Loader.Buffer = Bytes(4096, 0x90);
  Loader.Entry = [](sim::Machine &, EFI_HANDLE) { return EFI_SUCCESS; };
  M.RegisterImage(Loader);

  M.Boot();
  M.RunEntryPoint(ManageabilityEntryPoint);
  loader_disk::ConnectEverything(M);

  BOOT_ENTRY Entry = {};
  uint64_t Blocks = Desktop.BlocksRead();
  uint64_t Writes = M.Variables().NonVolatileWrites();
  size_t Reports = M.StatusCodes().Reports().size();
  M.Trace().Clear();
  M.Run([&] {
    if (!EFI_ERROR(ReadBootOptionByNumber(WANTED, &Entry))) {
      BootOption(&Entry);
    }
  });
  Cost C;
  C.Name = Name;
  C.BootStatus = Entry.BootStatus;
  M.Run([&] {
    FreePool(Entry.BootExitData);
    FreeBootEntry(&Entry);
  });
  const sim::CallTrace &T = M.Trace();
  C.Connects = T.Count("ConnectController");
  C.HandleBuffers = T.Count("LocateHandleBuffer");
  C.GetVariables = T.Count("GetVariable");
  C.SetVariables = T.Count("SetVariable");
  C.NonVolatileWrites = M.Variables().NonVolatileWrites() - Writes;
  C.BlocksRead = Desktop.BlocksRead() - Blocks;
  C.StatusCodes = M.StatusCodes().Reports().size() - Reports;
  C.FirmwareCalls = T.Size();
  return C;
}

}  // namespace

int main() {
  std::vector<Cost> Costs = {Measure("cached 1st", {WANTED, 1, 2}), Measure("cached 3rd", {1, 2, WANTED}),
                             Measure("no cache", {})};
  std::printf("Booting Boot%04X, HD(signature of disk %d)/%s, %d SATA disks, all connected\n\n", WANTED, WANTED,
              sim::Utf8(LOADER).c_str(), DISKS);
  std::printf("%-36s", "");
  for (const Cost &C : Costs) {
    std::printf("%14s", C.Name.c_str());
  }
  std::printf("\n");
  struct Row {
    const char *Label;
    uint64_t Cost::*Field;
  };
  for (Row R : {Row{"ConnectController calls", &Cost::Connects}, Row{"LocateHandleBuffer calls", &Cost::HandleBuffers},
                Row{"GetVariable calls", &Cost::GetVariables}, Row{"SetVariable calls", &Cost::SetVariables},
                Row{"  of them non-volatile writes", &Cost::NonVolatileWrites},
                Row{"blocks read (all disks)", &Cost::BlocksRead}, Row{"status codes reported", &Cost::StatusCodes},
                Row{"firmware calls in all", &Cost::FirmwareCalls}}) {
    std::printf("%-36s", R.Label);
    for (const Cost &C : Costs) {
      std::printf("%14llu", static_cast<unsigned long long>(C.*R.Field));
    }
    std::printf("\n");
  }
  for (const Cost &C : Costs) {
    if (C.BootStatus != EFI_SUCCESS) {
      std::printf("\n%s: the boot ended with status 0x%llx\n", C.Name.c_str(),
                  static_cast<unsigned long long>(C.BootStatus));
      return 1;
    }
  }
  return 0;
}

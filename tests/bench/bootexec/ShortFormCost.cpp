/** @file
  What expanding a short-form hard-drive path costs on a machine with eight
  disks behind one SATA controller, nothing connected yet: with the "HDDP"
  cache naming the partition first, naming it third, and without a cache.
  The counts come from the simulator (firmware calls, blocks read, variable
  writes), so they are the same on every run.
**/
#include <cstdio>
#include <string>
#include <vector>

#include "core/DriverState.h"
#include "paths/ShortFormExpansion.h"
#include "platform/Uefi.h"
#include "sim/Machine.h"
#include "sim/devices/PartitionDriver.h"
#include "sim/devices/StorageController.h"

namespace {

using sim::Bytes;

// WANTED has to be below DISKS, since disk n carries the signature FIRST_SIGNATURE + n. The wanted
// disk 5 therefore answers to 0x5A5A1005.
constexpr int DISKS = 8;
constexpr UINT32 FIRST_SIGNATURE = 0x5A5A1000;
constexpr int WANTED = 5;

// The one partition starts at block 64 and is 128 blocks long. HdNode repeats both numbers and the
// signature, and they must change together, or the short path would describe a partition that is
// on no disk.
Bytes DiskImage(UINT32 Signature) { return sim::MbrImage(Signature, {{64, 128}}); }

Bytes HdNode(UINT32 Signature) { return sim::MbrHdNode(Signature, 1, 64, 128); }

// The SATA port is the disk's index, which holds because Measure attaches the disks in that order.
// The last node is the same HD node that the short path starts with.
Bytes PartitionPath(int Disk) {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(static_cast<UINT16>(Disk)),
                           HdNode(FIRST_SIGNATURE + Disk)});
}

// Builds one multi-instance device path out of the full partition paths, in the order given, so a
// disk's place in the list is its place in the cache.
Bytes Cache(const std::vector<int> &Disks) {
  Bytes Out;
  for (size_t Index = 0; Index < Disks.size(); Index++) {
    Bytes Path = PartitionPath(Disks[Index]);
    Out.insert(Out.end(), Path.begin(), Path.end());
    if (Index + 1 < Disks.size()) {
      // Out ends with a four-byte end node: type, subtype, two length bytes. Its subtype is thus
      // at size - 3, and changing it turns the end of the whole path into the end of one instance.
      // The last path keeps its end.
      Out[Out.size() - 3] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
    }
  }
  return Out;
}

struct Cost {
  std::string Name;
  uint64_t Connects = 0, RecursiveConnects = 0, HandleBuffers = 0, AllHandleBuffers = 0, LocateDevicePaths = 0,
           BlocksRead = 0, ReadCalls = 0, VariableWrites = 0, Dispatches = 0;
  bool Expanded = false;
};

uint64_t CountWith(const sim::CallTrace &Trace, const std::string &Service, const std::string &Needle, bool Prefix) {
  uint64_t Count = 0;
  for (const std::string &Arguments : Trace.ArgumentsOf(Service)) {
    // rfind from position 0 matches at the start alone. The search for "0 ", the value of
    // AllHandles, needs that, because the same text could also stand further on in the arguments.
    Count += Prefix ? Arguments.rfind(Needle, 0) == 0 : Arguments.find(Needle) != std::string::npos;
  }
  return Count;
}

// Each measurement has its own machine and disks, so no connection or cache variable carries over
// from the previous column.
Cost Measure(const std::string &Name, const std::vector<int> &Cached) {
  sim::Machine M;
  M.Add<sim::StorageDrivers>();
  auto &Sata = M.Add<sim::StorageController>(sim::SataControllerFunction());
  std::vector<std::shared_ptr<sim::Medium>> Disks;
  for (int Index = 0; Index < DISKS; Index++) {
    Disks.push_back(std::make_shared<sim::Medium>());
    Disks.back()->Data = DiskImage(FIRST_SIGNATURE + Index);
    Sata.Attach("disk " + std::to_string(Index), Disks.back());
  }
  if (!Cached.empty()) {
    M.Variables().Put(u"HDDP", gHddpCacheGuid, 7, Cache(Cached));
  }
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  // The driver's state is global to the process and would otherwise still hold what the previous
  // measurement left.
  ResetDriverState();

  Bytes Short = sim::path::Build({HdNode(FIRST_SIGNATURE + WANTED), sim::path::FileNode(u"\\EFI\\BOOT\\BOOTX64.EFI")});
  M.Trace().Clear();
  auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Short.size(), Short.data()));
  // The expansion gets the address of the pointer and may replace the path, so the pool copy is
  // freed through Path afterwards. A null pointer counts as a failed expansion.
  ExpandShortHdPath(&Path);

  Cost C;
  C.Name = Name;
  C.Expanded = Path != nullptr;
  FreePool(Path);
  const sim::CallTrace &T = M.Trace();
  C.Connects = T.Count("ConnectController");
  C.RecursiveConnects = CountWith(T, "ConnectController", "recursive", false);
  C.HandleBuffers = T.Count("LocateHandleBuffer");
  C.AllHandleBuffers = CountWith(T, "LocateHandleBuffer", "0 ", true);
  C.LocateDevicePaths = T.Count("LocateDevicePath");
  for (const auto &Disk : Disks) {
    // These counters belong to the disks and not to the trace, so clearing the trace does not
    // reset them.
    C.BlocksRead += Disk->BlocksRead;
    C.ReadCalls += Disk->ReadCalls;
  }
  C.VariableWrites = T.Count("SetVariable");
  C.Dispatches = T.Count("Dispatch");
  return C;
}

}  // namespace

int main() {
  std::vector<Cost> Costs = {Measure("cache hit, 1st", {WANTED, 1, 2}), Measure("cache hit, 3rd", {1, 2, WANTED}),
                             Measure("scan, no cache", {})};
  std::printf("Expanding HD(signature of disk %d)/\\EFI\\BOOT\\BOOTX64.EFI, %d SATA disks, nothing connected\n\n",
              WANTED, DISKS);
  std::printf("%-36s", "");
  for (const Cost &C : Costs) {
    std::printf("%18s", C.Name.c_str());
  }
  std::printf("\n");
  struct Row {
    const char *Label;
    uint64_t Cost::*Field;
  };
  for (Row R : {Row{"ConnectController calls", &Cost::Connects},
                Row{"  recursive (ConnectAllControllers)", &Cost::RecursiveConnects},
                Row{"LocateHandleBuffer calls", &Cost::HandleBuffers},
                Row{"  AllHandles searches", &Cost::AllHandleBuffers},
                Row{"LocateDevicePath calls", &Cost::LocateDevicePaths}, Row{"DXE Dispatch calls", &Cost::Dispatches},
                Row{"blocks read (all disks)", &Cost::BlocksRead},
                Row{"Block I/O ReadBlocks calls", &Cost::ReadCalls},
                Row{"variable writes (SetVariable)", &Cost::VariableWrites}}) {
    std::printf("%-36s", R.Label);
    for (const Cost &C : Costs) {
      std::printf("%18llu", static_cast<unsigned long long>(C.*R.Field));
    }
    std::printf("\n");
  }
  // The table is printed first, so the counts can still be read when an expansion failed and the
  // exit status is 1.
  for (const Cost &C : Costs) {
    if (!C.Expanded) {
      std::printf("\n%s: the path was not expanded\n", C.Name.c_str());
      return 1;
    }
  }
  return 0;
}

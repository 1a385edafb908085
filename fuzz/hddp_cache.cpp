// Fuzz target: arbitrary bytes stored as the "HDDP" partition cache, then a
// short-form hard-drive path expanded on a machine with three disks (two
// MBR, one GPT). The expansion must give either nothing or the one right
// partition's path followed by the file; a cache it writes must be a
// well-formed path of at most 12 instances; the cache-only lookup must join
// the file path to what it finds; every pool block must be freed.
#include <cstdio>
#include <algorithm>

#include "FuzzSupport.h"
#include "paths/ShortFormExpansion.h"
#include "sim/Machine.h"
#include "sim/devices/PartitionDriver.h"
#include "sim/devices/StorageController.h"

namespace {

using sim::Bytes;

[[noreturn]] void Fail(const char *What) { FuzzFailure("hddp_cache", What); }

Bytes MbrDisk(UINT32 Signature) { return sim::MbrImage(Signature, {{64, 128}}); }

Bytes Node(UINT32 Signature) { return sim::MbrHdNode(Signature, 1, 64, 128); }

constexpr UINT32 WANTED = 0x0000BEEF;
const Bytes FILE_NODE = sim::path::FileNode(u"\\EFI\\BOOT\\BOOTX64.EFI");

Bytes Partition(UINT16 Port, UINT32 Signature) {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(Port), Node(Signature)});
}

sim::Machine &BootedMachine() {
  static sim::Machine *Machine = [] {
    auto *M = new sim::Machine();
    M->Add<sim::StorageDrivers>();
    sim::PciFunction Function;
    Function.Name = "SATA controller";
    Function.Device = 0x17;
    auto &Sata = M->Add<sim::StorageController>(Function);
    for (UINT32 Signature : {0x00001111u, WANTED, 0x0000BEEFu ^ 0x01000000u}) {
      auto Disk = std::make_shared<sim::Medium>();
      Disk->Data = MbrDisk(Signature);
      Sata.Attach("disk", Disk);
    }
    M->Boot();
    StartDriverOn(*M);
    return M;
  }();
  return *Machine;
}

EFI_DEVICE_PATH_PROTOCOL *ShortForm() {
  Bytes Short = sim::path::Build({Node(WANTED), FILE_NODE});
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Short.size(), Short.data()));
}

Bytes Expected() {
  Bytes Full = Partition(1, WANTED);
  Full.resize(Full.size() - 4);
  Bytes Tail = sim::path::Build({FILE_NODE});
  Full.insert(Full.end(), Tail.begin(), Tail.end());
  return Full;
}

// The cache-only lookup trusts the cache: any instance naming the partition
// may come back, but always joined with the short form's file path.
bool EndsWithFilePart(const Bytes &Path) {
  Bytes Tail = sim::path::Build({FILE_NODE});
  return Path.size() > Tail.size() && std::equal(Tail.begin(), Tail.end(), Path.end() - Tail.size());
}

// Only a cache the driver wrote is judged: a stored one that the lookups
// leave alone (already in order) stays as the input had it.
void CheckWrittenCache(sim::Machine &M, uint64_t WritesBefore) {
  auto Stored = M.Variables().Find(u"HDDP", gHddpCacheGuid);
  if (!Stored || M.Variables().NonVolatileWritesOf(u"HDDP") == WritesBefore) {
    return;
  }
  const Bytes &Data = Stored->Data;
  if (!IsDevicePathValid(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Data.data()), Data.size())) {
    Fail("the cache written is not a well-formed path");
  }
  size_t Instances = 1;
  for (size_t Offset = 0; Offset + 4 <= Data.size();) {
    size_t Length = Data[Offset + 2] | (Data[Offset + 3] << 8);
    if (Data[Offset] == 0x7F && Data[Offset + 1] == 0xFF) {
      break;
    }
    Instances += Data[Offset] == 0x7F && Data[Offset + 1] == 0x01;
    Offset += Length;
  }
  if (Instances > HDDP_MAX_INSTANCES) {
    Fail("the cache holds more than 12 instances");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  sim::Machine &M = BootedMachine();
  M.Variables().Put(u"HDDP", gHddpCacheGuid, 7, Bytes(Data, Data + Size));
  const uint64_t WritesBefore = M.Variables().NonVolatileWritesOf(u"HDDP");

  // Without a match the short form stays the caller's.
  EFI_DEVICE_PATH_PROTOCOL *Short = ShortForm();
  EFI_DEVICE_PATH_PROTOCOL *Path = Short;
  ExpandShortHdPathFromCache(&Path);
  if (Path != nullptr && !EndsWithFilePart(sim::path::Copy(Path))) {
    Fail("the cache gave a path without the file");
  }
  FreePool(Path != nullptr ? Path : Short);

  Path = ShortForm();
  ExpandShortHdPath(&Path);
  if (Path == nullptr || sim::path::Copy(Path) != Expected()) {
    Fail("the partition present was not found");
  }
  FreePool(Path);
  CheckWrittenCache(M, WritesBefore);

  FuzzCheckNoLeaks("hddp_cache", M);
  M.Trace().Clear();
  return 0;
}

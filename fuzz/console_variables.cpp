// Fuzz target: arbitrary bytes stored as ConIn, then the console-list edit
// (remove one device, add another) and the keyboard lock applied and
// removed. The edit must leave ConIn either as it was or as a well-formed
// list holding the added device; applying and then removing the lock
// must give ConIn back byte for byte; every pool block must be freed.
#include <algorithm>

#include "FuzzSupport.h"
#include "console/ConsoleInputLock.h"
#include "console/ConsoleVariables.h"

namespace {

using sim::Bytes;

[[noreturn]] void Fail(const char *What) { FuzzFailure("console_variables", What); }

const Bytes kAdd = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x16, 3)});
const Bytes kRemove = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x1F, 0)});

std::optional<Bytes> ConIn(sim::Machine &M) {
  auto Found = M.Variables().Find(u"ConIn", gEfiGlobalVariableGuid);
  return Found ? std::optional<Bytes>(Found->Data) : std::nullopt;
}

// The instances of a well-formed list, each without its end node: cut at
// every node of type 0x7F, as the firmware's instance walk does.
std::vector<Bytes> Instances(const Bytes &List) {
  std::vector<Bytes> Found(1);
  for (size_t Offset = 0; Offset + 4 <= List.size();) {
    size_t Length = List[Offset + 2] | (List[Offset + 3] << 8);
    if (List[Offset] == 0x7F) {
      if (List[Offset + 1] == 0xFF) {
        break;
      }
      Found.emplace_back();
    } else {
      Found.back().insert(Found.back().end(), List.begin() + Offset, List.begin() + Offset + Length);
    }
    Offset += Length;
  }
  return Found;
}

void CheckEdit(sim::Machine &M, const Bytes &Stored) {
  UpdateConsoleVariable(CONSOLE_CON_IN, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(kAdd.data()),
                        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(kRemove.data()));
  std::optional<Bytes> After = ConIn(M);
  if (!After) {
    Fail("the edit that adds a device deleted ConIn");
  }
  if (*After == Stored) {
    return;
  }
  if (!IsDevicePathValid(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(After->data()), After->size()) ||
      GetDevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(After->data())) != After->size()) {
    Fail("the edit wrote a malformed list");
  }
  // The added device is an instance: the last one unless it was one
  // already.
  std::vector<Bytes> Written = Instances(*After);
  if (std::find(Written.begin(), Written.end(), Bytes(kAdd.begin(), kAdd.end() - 4)) == Written.end()) {
    Fail("the added device is not an instance of the list written");
  }
}

void CheckLock(sim::Machine &M, const Bytes &Stored) {
  M.Variables().Put(u"ConIn", gEfiGlobalVariableGuid, 7, Stored);
  M.Variables().Remove(u"ConInBackup", gConsoleInputLockGuid);
  M.Variables().Remove(u"ConInModify", gConsoleInputLockGuid);
  UpdateConsoleInputLock(&gConsoleInputLockGuid, EmptyDevicePathList);
  if (ConIn(M)) {
    Fail("the lock left ConIn in place");
  }
  UpdateConsoleInputLock(&gConsoleInputLockGuid, nullptr);
  if (ConIn(M) != Stored) {
    Fail("removing the lock did not give ConIn back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  sim::Machine &M = MachineBootedOnce();
  // UEFI variables are never empty: an empty input stands for an absent one.
  if (Size == 0) {
    return 0;
  }
  Bytes Stored(Data, Data + Size);
  M.Variables().Put(u"ConIn", gEfiGlobalVariableGuid, 7, Stored);
  CheckEdit(M, Stored);
  CheckLock(M, Stored);
  FuzzCheckNoLeaks("console_variables", M);
  M.Variables().Remove(u"ConIn", gEfiGlobalVariableGuid);
  M.Trace().Clear();
  return 0;
}

// Fuzz target: arbitrary bytes as the previous memory-type statistics (the
// GUID HOB, with or without its end entry, of any length) and as this
// boot's use, in every boot mode. The variable written, and the reset, must
// be what the statistics say, worked out here on their own terms; nothing
// may be read beyond the HOB.
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "bootsteps/MemoryTypeInformation.h"
#include "core/PlatformPcd.h"
#include "sim/Machine.h"

namespace {

using sim::Bytes;

[[noreturn]] void Fail(const char *What) { FuzzFailure("memory_type_information", What); }

uint32_t Get32(const Bytes &Data, size_t Offset) {
  uint32_t Value = 0;
  std::memcpy(&Value, Data.data() + Offset, 4);
  return Value;
}

uint32_t Next(uint32_t Previous, uint32_t Current, bool Defaults) {
  uint32_t Value = Previous;
  if (Current > Previous || (Defaults && uint32_t(Current + Current / 2) < Previous)) {
    Value = Current + Current / 4;
  }
  return Value >= 1 && Value <= 3 ? 4 : Value;
}

// The HOB data after the update, and whether a bin changed.
Bytes Expected(Bytes Hob, const Bytes &Current, bool Defaults, bool *Changed) {
  *Changed = false;
  for (size_t Entry = 0; Entry + 8 <= Hob.size() && Get32(Hob, Entry) != 15; Entry += 8) {
    for (size_t Used = 0; Used < Current.size() && Get32(Current, Used) != 15; Used += 8) {
      if (Get32(Current, Used) != Get32(Hob, Entry)) {
        continue;
      }
      uint32_t Value = Next(Get32(Hob, Entry + 4), Get32(Current, Used + 4), Defaults);
      if (Value != Get32(Hob, Entry + 4)) {
        std::memcpy(Hob.data() + Entry + 4, &Value, 4);
        *Changed = true;
      }
      break;
    }
  }
  return Hob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  static const EFI_BOOT_MODE Modes[] = {BOOT_WITH_FULL_CONFIGURATION, BOOT_WITH_DEFAULT_SETTINGS,
                                        BOOT_IN_RECOVERY_MODE, BOOT_ON_S4_RESUME};
  const EFI_BOOT_MODE Mode = Modes[Data[0] & 3];
  const bool VariableExists = (Data[0] & 4) != 0, ResetWanted = (Data[0] & 8) != 0;
  // This boot's use: a full table of 16 entries as the DXE core keeps it.
  const size_t UsedEntries = std::min<size_t>(Data[1] % 17, (Size - 2) / 8);
  Bytes Current(MEMORY_TYPE_INFORMATION_MAX_ENTRIES * 8, 0);
  std::memcpy(Current.data(), Data + 2, UsedEntries * 8);
  Bytes Hob(Data + 2 + UsedEntries * 8, Data + std::min<size_t>(Size, 2 + UsedEntries * 8 + 512));

  static sim::Machine *M = new sim::Machine();
  M->Hobs().Clear();
  M->Hobs().SetBootMode(Mode);
  M->Hobs().AddGuidHob(gMemoryTypeInformationGuid, Hob);
  M->Pcd().SetBoolEx(gMemoryTypeResetTokenSpaceGuid, PI_PCD_TOKEN_MEMORY_TYPE_COLD_RESET, ResetWanted);
  M->Variables().Remove(MEMORY_TYPE_INFORMATION_NAME, gMemoryTypeInformationGuid);
  if (VariableExists) {
    M->Variables().Put(MEMORY_TYPE_INFORMATION_NAME, gMemoryTypeInformationGuid, 3, {15, 0, 0, 0, 0, 0, 0, 0});
  }
  M->Boot();
  StartDriverOn(*M);
  M->AddConfigurationTable(gMemoryTypeInformationGuid, Current.data());
  sim::RunResult R = M->Run([] { UpdateMemoryTypeInformation(); });

  // A HOB's length is a multiple of 8: its data comes padded with zeros.
  Hob.resize((Hob.size() + 7) & ~size_t{7}, 0);
  bool Changed = false;
  const bool Defaults = Mode == BOOT_WITH_DEFAULT_SETTINGS;
  Bytes Want = Expected(Hob, Current, Defaults, &Changed);
  const bool Exists = VariableExists && !Defaults;
  const bool Writes = Mode != BOOT_IN_RECOVERY_MODE && Hob.size() >= 8 && (Changed || !Exists);
  auto Stored = M->Variables().Find(MEMORY_TYPE_INFORMATION_NAME, gMemoryTypeInformationGuid);
  if (Writes && (!Stored || Stored->Data != Want)) {
    Fail("the statistics written are not the grown bins");
  }
  if (!Writes && VariableExists != Stored.has_value()) {
    Fail("the variable changed without a change of the bins");
  }
  if (R.Reset.has_value() != (Writes && Exists && ResetWanted)) {
    Fail("a reset that the statistics do not call for, or none that they do");
  }
  FuzzCheckNoLeaks("memory_type_information", *M);
  M->Trace().Clear();
  return 0;
}

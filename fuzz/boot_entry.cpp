// Fuzz target: arbitrary bytes stored as a Boot#### variable and read with
// ReadBootEntry. A record that reads must write back, and its written image
// must read and write back to the very same bytes: the codec reaches a fixed
// point after one round. Every pool block must be freed after each input.

#include "FuzzSupport.h"
#include "bootmodel/BootEntry.h"

namespace {

constexpr const char16_t *OptionName = u"Boot0001";

[[noreturn]] void Fail(const char *What) { FuzzFailure("boot_entry", What); }

sim::Bytes StoredImage(sim::Machine &Machine) {
  auto Stored = Machine.Variables().Find(OptionName, gEfiGlobalVariableGuid);
  if (!Stored) {
    Fail("the written option is missing");
  }
  return Stored->Data;
}

// Reads the option, writes it back and returns the image it wrote; false
// when it did not read.
bool ReadAndWriteBack(sim::Machine &Machine, sim::Bytes *Written) {
  BOOT_ENTRY Entry;
  EFI_STATUS Status = ReadBootEntry(OptionName, &Entry, &gEfiGlobalVariableGuid);
  if (EFI_ERROR(Status)) {
    if (Status != EFI_INVALID_PARAMETER) {
      Fail("a stored option read with an unexpected status");
    }
    return false;
  }
  if (Entry.Number != 1 || Entry.Kind != BOOT_ENTRY_KIND_BOOT || Entry.DevicePath == nullptr) {
    Fail("a valid option read into a wrong record");
  }
  Status = WriteBootEntry(&Entry);
  FreeBootEntry(&Entry);
  if (EFI_ERROR(Status)) {
    Fail("a record that was read could not be written back");
  }
  *Written = StoredImage(Machine);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // A variable of size 0 cannot exist: writing it deletes it.
  if (Size == 0) {
    return 0;
  }
  sim::Machine &Machine = MachineBootedOnce();
  Machine.Variables().Put(OptionName, gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES, sim::Bytes(Data, Data + Size));

  sim::Bytes First;
  if (ReadAndWriteBack(Machine, &First)) {
    sim::Bytes Second;
    if (!ReadAndWriteBack(Machine, &Second)) {
      Fail("the written image does not read");
    }
    if (Second != First) {
      Fail("the second written image differs from the first");
    }
  }

  FuzzCheckNoLeaks("boot_entry", Machine);
  Machine.Variables().Remove(OptionName, gEfiGlobalVariableGuid);
  Machine.Trace().Clear();
  return 0;
}

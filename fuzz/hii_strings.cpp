// Fuzz target: arbitrary bytes as a package list that some driver registers
// (in the database's own parser: any string package and string block) and
// as the platform's "PlatformLang", then the driver's lookups on it: the
// language list, the best-language choice and the strings of the first IDs.
// A malformed list must be refused, an accepted one looked up without a
// read past any buffer; every string handed back is terminated and every
// pool block freed.
#include <cstring>

#include "FuzzSupport.h"
#include "core/DriverState.h"
#include "sim/devices/HiiDatabase.h"
#include "strings/HiiStrings.h"

namespace {

constexpr const char *TARGET = "hii_strings";

struct Board {
  sim::Machine Machine;
  sim::HiiDatabase *Hii = nullptr;
};

Board &BootedBoard() {
  static Board *Booted = [] {
    auto *B = new Board();
    B->Hii = &B->Machine.Add<sim::HiiDatabase>();
    B->Machine.Boot();
    InitializeFirmwareServices(B->Machine.DriverImageHandle(), B->Machine.SystemTable());
    LocateProtocol(&gDriverState.HiiString);
    LocateProtocol(&gDriverState.HiiDatabase);
    return B;
  }();
  return *Booted;
}

void CheckAndFree(CHAR16 *String) {
  if (String != nullptr) {
    // Terminated within its block: the sanitizer sees any read beyond.
    FuzzCheck(TARGET, std::char_traits<char16_t>::length(reinterpret_cast<char16_t *>(String)) < (1u << 20),
              "string without an end");
    FreePool(String);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) {
    return 0;
  }
  Board &B = BootedBoard();
  const size_t LangSize = std::min<size_t>(Data[0] & 0x0F, Size - 1);
  const sim::Bytes Lang(Data + 1, Data + 1 + LangSize);
  const sim::Bytes List(Data + 1 + LangSize, Data + Size);

  // The database's own parser sees the raw bytes as one string package too.
  sim::ParseHiiStringPackage(List.data(), List.size());

  if (LangSize == 0) {
    B.Machine.Variables().Remove(u"PlatformLang", gEfiGlobalVariableGuid);
  } else {
    B.Machine.Variables().Put(u"PlatformLang", gEfiGlobalVariableGuid, 6, Lang);
  }
  EFI_HII_HANDLE Handle = nullptr;
  if (B.Hii->Register(List, B.Machine.CoreImageHandle(), &Handle) != EFI_SUCCESS) {
    return 0;
  }
  CHAR8 *Languages = GetSupportedLanguages(Handle);
  FuzzCheck(TARGET, Languages != nullptr, "an accepted list reports no languages");
  FreePool(Languages);
  for (EFI_STRING_ID Id = 0; Id < 4; Id++) {
    CheckAndFree(GetLocalizedString(Handle, Id));
    CheckAndFree(GetStringInLanguage(Handle, Id, "de-AT"));
  }
  B.Hii->Database()->RemovePackageList(B.Hii->Database(), Handle);
  FuzzCheckNoLeaks(TARGET, B.Machine);
  return 0;
}

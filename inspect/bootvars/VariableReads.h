/** @file
  Reads of the variables behind gRT for the report: the names present (the
  name walk of GetNextVariableName) and whole variables through the driver's
  own allocating read, copied out of pool at once.
**/
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Report.h"
#include "platform/Uefi.h"

namespace bootvars {

struct VARIABLE_ID {
  std::u16string Name;
  EFI_GUID Guid{};
};

struct RAW_VARIABLE {
  UINT32 Attributes = 0;
  std::vector<UINT8> Data;
};

// Every variable name the firmware lists, in its order.
std::vector<VARIABLE_ID> ListVariableNames();
// The variable whole, or nothing when it is absent or cannot be read.
std::optional<RAW_VARIABLE> ReadRaw(const CHAR16 *Name, const EFI_GUID &Guid);

// The record every shown variable starts with: its attributes and size.
REPORT_VALUE VariableRecord(const RAW_VARIABLE &Variable);
// A problem said plainly, added to Record as "problem" (several join "; ").
VOID AddProblem(REPORT_VALUE &Record, const std::string &Problem);
// A one-byte variable: its value, or a problem when its size is not 1.
REPORT_VALUE OneByteRecord(const RAW_VARIABLE &Variable, const std::string &Meaning);

}  // namespace bootvars

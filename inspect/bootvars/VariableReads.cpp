/** @file
  Variable reads for the report (see VariableReads.h).
**/
#include "VariableReads.h"

#include <algorithm>
#include <set>

#include "ByteText.h"

namespace bootvars {

std::vector<VARIABLE_ID> ListVariableNames() {
  std::vector<VARIABLE_ID> Names;
  std::set<std::u16string> Seen;
  // An empty name starts the walk. Name and Guid then carry the previous result into the next
  // call, so they must not be changed between calls.
  std::vector<CHAR16> Name(64, 0);
  EFI_GUID Guid{};
  for (;;) {
    // Set anew each round, because the firmware overwrites it.
    UINTN Size = Name.size() * sizeof(CHAR16);
    EFI_STATUS Status = gRT->GetNextVariableName(&Size, Name.data(), &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // Resizing keeps the previous name, so the retry resumes at the same place. A request for
      // 200 bytes gives 101 characters.
      Name.resize(Size / sizeof(CHAR16) + 1, 0);
      continue;
    }
    // The normal end of the list arrives here as an error too; any failure returns the names
    // gathered so far.
    if (EFI_ERROR(Status)) {
      return Names;
    }
    // Joined with the GUID to form the key below, so one name under two GUIDs counts as two
    // variables.
    std::u16string Text;
    for (size_t Index = 0; Index < Name.size() && Name[Index] != 0; Index++) {
      Text += Name[Index];
    }
    // A walk that comes round to a name again would never end.
    if (!Seen.insert(Text + u'/' + std::u16string(reinterpret_cast<const char16_t *>(&Guid), 8)).second) {
      return Names;
    }
    Names.push_back({Text, Guid});
  }
}

std::optional<RAW_VARIABLE> ReadRaw(const CHAR16 *Name, const EFI_GUID &Guid) {
  PoolPtr<UINT8> Data;
  UINTN Size = 0;
  RAW_VARIABLE Variable;
  if (EFI_ERROR(ReadVariableToPool(Name, &Guid, reinterpret_cast<VOID **>(Data.Out()), &Size, &Variable.Attributes))) {
    return std::nullopt;
  }
  Variable.Data.assign(Data.Get(), Data.Get() + Size);
  return Variable;
}

REPORT_VALUE VariableRecord(const RAW_VARIABLE &Variable) {
  REPORT_VALUE Record = REPORT_VALUE::Record();
  Record.Add("attributes", REPORT_VALUE::Hex(Variable.Attributes, 8));
  Record.Add("size", REPORT_VALUE::Number(Variable.Data.size()));
  return Record;
}

VOID AddProblem(REPORT_VALUE &Record, const std::string &Problem) {
  // One field holds all the problems, at the place where the first was added.
  if (REPORT_VALUE *Earlier = Record.Field("problem")) {
    *Earlier = REPORT_VALUE::Text(Earlier->String() + "; " + Problem);
    return;
  }
  Record.Add("problem", REPORT_VALUE::Text(Problem));
}

REPORT_VALUE OneByteRecord(const RAW_VARIABLE &Variable, const std::string &Meaning) {
  REPORT_VALUE Record = VariableRecord(Variable);
  // At most 16 bytes are quoted; a 20-byte value shows 16 and then " ...". The first byte is still
  // added as "value" below.
  if (Variable.Data.size() != 1) {
    AddProblem(Record, "holds " + std::to_string(Variable.Data.size()) + " bytes (" +
                           HexBytes(Variable.Data.data(), std::min<size_t>(Variable.Data.size(), 16)) +
                           (Variable.Data.size() > 16 ? " ..." : "") + "); expected 1");
  }
  if (!Variable.Data.empty()) {
    Record.Add("value", REPORT_VALUE::Hex(Variable.Data[0], 2));
  }
  if (!Meaning.empty()) {
    Record.Add("meaning", REPORT_VALUE::Text(Meaning));
  }
  return Record;
}

}  // namespace bootvars

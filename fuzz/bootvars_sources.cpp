// Fuzz target: the bootvars command's sources and decoders. The first byte
// picks the source: a variable store file (the rest of the input as the
// file), or efivarfs files (the rest as records of a name length byte, the
// name, a 16-bit contents length and the contents). Whatever variables the
// source yields are served to the report, on the simulated machine or on
// the command's own host services (the selector's second bit), and the
// report is written both ways. No input may crash, leak pool or leave
// problems unsaid in a report that cannot be written.
#include <string>

#include "FuzzSupport.h"
#include "HostFirmware.h"
#include "MachineReport.h"
#include "VariableSource.h"

namespace {

constexpr const char *Target = "bootvars_sources";

bootvars::VARIABLE_SOURCE EfivarfsFiles(const uint8_t *Data, size_t Size) {
  bootvars::VARIABLE_SOURCE Source;
  Source.Readable = true;
  size_t Offset = 0;
  while (Offset < Size) {
    size_t NameLength = Data[Offset++];
    if (Size - Offset < NameLength + 2) break;
    std::string Name(reinterpret_cast<const char *>(Data + Offset), NameLength);
    Offset += NameLength;
    size_t Length = Data[Offset] | Data[Offset + 1] << 8;
    Offset += 2;
    Length = std::min(Length, Size - Offset);
    std::vector<UINT8> Contents(Data + Offset, Data + Offset + Length);
    Offset += Length;
    bootvars::STORED_VARIABLE Variable;
    std::string Problem;
    if (bootvars::ParseEfivarfsFile(Name, Contents, &Variable, &Problem)) {
      Source.Variables.push_back(std::move(Variable));
    } else {
      FuzzCheck(Target, !Problem.empty(), "a refused efivarfs file without a reason");
    }
  }
  return Source;
}

void WriteReport(const bootvars::VARIABLE_SOURCE &Source) {
  bootvars::REPORT_VALUE Report = bootvars::BuildMachineReport(bootvars::DescribeSource(Source));
  std::string Json = bootvars::ReportToJson(Report);
  std::string Text = bootvars::ReportToText(Report);
  FuzzCheck(Target, Json.size() > 2 && Json.front() == '{' && !Text.empty(), "an empty report");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  uint8_t Selector = Data[0];
  bootvars::VARIABLE_SOURCE Source =
      (Selector & 1) == 0 ? bootvars::ParseVariableStore(std::vector<UINT8>(Data + 1, Data + Size))
                          : EfivarfsFiles(Data + 1, Size - 1);
  FuzzCheck(Target, Source.Readable || !Source.Problems.empty(), "an unreadable source without a reason");
  if (!Source.Readable) return 0;
  if ((Selector & 2) == 0) {
    sim::Machine &Machine = MachineBootedOnce();
    std::vector<sim::Variable> Old = Machine.Variables().All();
    for (const sim::Variable &Variable : Old) Machine.Variables().Remove(Variable.Name, Variable.Guid);
    for (const auto &Variable : Source.Variables) {
      Machine.Variables().Put(Variable.Name, Variable.Guid, Variable.Attributes, Variable.Data);
    }
    WriteReport(Source);
    FuzzCheckNoLeaks(Target, Machine);
    Machine.Trace().Clear();  // the machine lives for the whole run
  } else {
    bootvars::HOST_FIRMWARE Firmware(Source.Variables);
    WriteReport(Source);
    FuzzCheck(Target, bootvars::HOST_FIRMWARE::OutstandingBlocks() == 0, "host pool blocks leaked");
  }
  return 0;
}

/** @file
  The whole report of one machine (see MachineReport.h).
**/
#include "MachineReport.h"

#include "ReportSections.h"

namespace bootvars {

// Assembles the report as one record, with the description of the source as its first entry and
// the decoded sections after it.
REPORT_VALUE DescribeSource(const VARIABLE_SOURCE &Source) {
  REPORT_VALUE Record = REPORT_VALUE::Record();
  Record.Add("kind", REPORT_VALUE::Text(Source.Kind));
  Record.Add("location", REPORT_VALUE::Text(Source.Location));
  Record.Add("format", REPORT_VALUE::Text(Source.Format));
  Record.Add("variables", REPORT_VALUE::Number(Source.Variables.size()));
  REPORT_VALUE Problems = REPORT_VALUE::List();
  for (const std::string &Problem : Source.Problems) {
    Problems.Push(REPORT_VALUE::Text(Problem));
  }
  Record.Add("problems", std::move(Problems));
  return Record;
}

// The sections are decoded through gRT, so a HOST_FIRMWARE over the source's variables must be
// alive during this call, as main arranges. SourceRecord is copied in as given.
REPORT_VALUE BuildMachineReport(const REPORT_VALUE &SourceRecord) {
  REPORT_VALUE Report = REPORT_VALUE::Record();
  Report.Add("source", SourceRecord);
  AddBootOptionSections(Report, ListVariableNames());
  AddPlatformListSections(Report);
  AddDevicePathSections(Report);
  AddSettingSections(Report);
  return Report;
}

}  // namespace bootvars

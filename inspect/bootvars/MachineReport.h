/** @file
  The whole report of one machine: where the variables came from, then
  every section, decoded from the variables behind gRT.
**/
#pragma once

#include "Report.h"
#include "VariableSource.h"

namespace bootvars {

// The "source" record: kind, location, format, count and its problems.
REPORT_VALUE DescribeSource(const VARIABLE_SOURCE &Source);
// Source first, then the sections from the variables gRT serves.
REPORT_VALUE BuildMachineReport(const REPORT_VALUE &SourceRecord);

}  // namespace bootvars

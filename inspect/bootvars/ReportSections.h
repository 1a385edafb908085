/** @file
  The sections of the report, each built from the variables behind gRT:
  the UEFI order variables and load options with their platform trailer and
  backups; the platform's boot lists and QV_BootOptions; the device-path
  variables (the short-form cache, the consoles and the console input
  lock); and the one-byte settings (recovery, pre-boot authentication,
  Secure Boot). Each adds its fields to the report record.
**/
#pragma once

#include <vector>

#include "Report.h"
#include "VariableReads.h"

namespace bootvars {

VOID AddBootOptionSections(REPORT_VALUE &Report, const std::vector<VARIABLE_ID> &Names);
VOID AddPlatformListSections(REPORT_VALUE &Report);
VOID AddDevicePathSections(REPORT_VALUE &Report);
VOID AddSettingSections(REPORT_VALUE &Report);

// The record of one load option variable (Boot####, Driver#### or a
// backup), decoded by the driver's own codec.
REPORT_VALUE LoadOptionRecord(const CHAR16 *Name, const EFI_GUID &Guid, const RAW_VARIABLE &Raw);
// The instances of a multi-instance device path variable, in text form.
REPORT_VALUE PathInstancesRecord(const RAW_VARIABLE &Raw);

}  // namespace bootvars

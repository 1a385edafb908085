/** @file
  The small settings the driver reads or leaves behind: the recovery
  variables, the pre-boot authentication variables and the Secure Boot
  switch of a remote-media boot.
**/
#include "ByteText.h"
#include "ReportSections.h"
#include "core/DriverGuids.h"
#include "me/MeInterfaces.h"
#include "preboot/PreBootAuthLaunch.h"
#include "recovery/RecoveryVariables.h"

namespace bootvars {

namespace {

REPORT_VALUE OneByte(const CHAR16 *Name, const EFI_GUID &Guid, const std::string &Meaning) {
  std::optional<RAW_VARIABLE> Raw = ReadRaw(Name, Guid);
  // Meaning is fixed text attached whatever the byte holds, so this suits variables whose presence
  // is what counts. Those whose meaning depends on the value are read by the caller instead.
  return Raw ? OneByteRecord(*Raw, Meaning) : REPORT_VALUE::Null();
}

// The recovery search records a handle value of the boot it ran in.
REPORT_VALUE HandleRecord(const CHAR16 *Name) {
  std::optional<RAW_VARIABLE> Raw = ReadRaw(Name, gPlatformVendorGuid);
  if (!Raw) {
    return REPORT_VALUE::Null();
  }
  REPORT_VALUE Record = VariableRecord(*Raw);
  // The size must be exactly 8 before the read below, which takes eight bytes from a byte vector
  // that promises no alignment for a 64-bit value. Any other size leaves the record without a
  // "handle" field.
  if (Raw->Data.size() == 8) {
    Record.Add("handle", REPORT_VALUE::Hex(ReadUnaligned64(Raw->Data.data()), 16));
    Record.Add("meaning", REPORT_VALUE::Text("a handle of the boot that wrote it; meaningless in any other boot"));
  } else {
    AddProblem(Record, "holds " + std::to_string(Raw->Data.size()) + " bytes; expected an 8-byte handle");
  }
  return Record;
}

REPORT_VALUE FilterBootOrderRecord() {
  std::optional<RAW_VARIABLE> Raw = ReadRaw(u"FilterBootOrder", gBootOrderFilterGuid);
  if (!Raw) {
    return REPORT_VALUE::Null();
  }
  REPORT_VALUE Record = VariableRecord(*Raw);
  // Depends on there being data, not on what it is: a single 0 byte gives true. An absent variable
  // never gets here and shows as null rather than as false.
  Record.Add("armsLaunch", REPORT_VALUE::Bool(!Raw->Data.empty()));
  Record.Add("meaning", REPORT_VALUE::Text("its presence arms the pre-boot authentication launch before a disk "
                                           "boot; the content is not read"));
  return Record;
}

}  // namespace

VOID AddSettingSections(REPORT_VALUE &Report) {
  // Each group is built whole and then moved into the report, so nothing may be added to it after
  // its Report.Add. Absent variables keep their keys with null values, which leaves the layout the
  // same on every machine.
  REPORT_VALUE Recovery = REPORT_VALUE::Record();
  Recovery.Add("Gpt_OS_Recovery_Handle", HandleRecord(GPT_RECOVERY_HANDLE_NAME));
  Recovery.Add("Mbr_OS_Recovery_Handle", HandleRecord(MBR_RECOVERY_HANDLE_NAME));
  Recovery.Add("F11ColdReset", OneByte(F11_COLD_RESET_NAME, gPlatformVendorGuid,
                                       "the recovery boot has cold-reset the machine for a locked drive; the next "
                                       "pre-boot pass boots recovery at once"));
  Recovery.Add("F11RequestVar", OneByte(F11_REQUEST_NAME, gPlatformVendorGuid,
                                        "written before the legacy recovery boot of an MBR disk"));
  Report.Add("recovery", std::move(Recovery));

  REPORT_VALUE PreBoot = REPORT_VALUE::Record();
  PreBoot.Add("FilterBootOrderSupport", OneByte(u"FilterBootOrderSupport", gBootOrderFilterGuid,
                                                "the firmware offers the boot-order filter (written on every "
                                                "disk boot)"));
  PreBoot.Add("FilterBootOrder", FilterBootOrderRecord());
  Report.Add("preBootAuthentication", std::move(PreBoot));

  REPORT_VALUE SecureBoot = REPORT_VALUE::Record();
  // Read here rather than through OneByte because the meaning depends on the stored value.
  std::optional<RAW_VARIABLE> State = ReadRaw(u"SecureBoot", gEfiGlobalVariableGuid);
  // The emptiness test must come before Data[0] is touched. Only the first byte is compared, and
  // only 1 counts as enforced: a value of 2 or no data reads as not enforced. Two bytes starting
  // with 1 read as enforced but also carry the size problem from OneByteRecord.
  SecureBoot.Add("SecureBoot", State ? OneByteRecord(*State, !State->Data.empty() && State->Data[0] == 1
                                                                  ? "Secure Boot is enforced in this boot"
                                                                  : "Secure Boot is not enforced in this boot")
                                     : REPORT_VALUE::Null());
  std::optional<RAW_VARIABLE> Enable = ReadRaw(u"SecureBootEnable", gSecureBootEnableGuid);
  // The same first-byte test, made independently: the two variables are shown side by side and a
  // difference between them is not reported.
  SecureBoot.Add("SecureBootEnable",
                 Enable ? OneByteRecord(*Enable, !Enable->Data.empty() && Enable->Data[0] == 1 ? "Secure Boot on"
                                                                                             : "Secure Boot off")
                        : REPORT_VALUE::Null());
  // The text describes what the variable's presence means, so it appears for a stored 0 as well.
  SecureBoot.Add("RestoreBootSettings",
                 OneByte(u"RestoreBootSettings", gRestoreBootSettingsGuid,
                         "Secure Boot was switched off for a remote-media boot; the first boot without the request "
                         "switches it on again"));
  Report.Add("secureBoot", std::move(SecureBoot));
}

}  // namespace bootvars

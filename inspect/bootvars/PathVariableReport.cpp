/** @file
  The device-path variables: the "HDDP" short-form cache (full partition
  paths, most recently matched first, judged by the driver's own rule for
  a cache it keeps or deletes), the console variables instance by instance,
  and the console input lock that empties ConIn while a remote operator
  holds the keyboard.
**/
#include "ByteText.h"
#include "DevicePathText.h"
#include "ReportSections.h"
#include "console/ConsoleInputLock.h"
#include "console/ConsoleVariables.h"
#include "paths/ShortFormExpansion.h"

namespace bootvars {

namespace {

// A console list the driver edits; one it cannot take whole counts as absent.
REPORT_VALUE ConsoleListRecord(const CHAR16 *Name, const EFI_GUID &Guid) {
  std::optional<RAW_VARIABLE> Raw = ReadRaw(Name, Guid);
  if (!Raw) {
    return REPORT_VALUE::Null();
  }
  REPORT_VALUE Record = PathInstancesRecord(*Raw);
  // A "problem" at this point can come only from PathInstancesRecord, so either a decoding fault
  // or trailing bytes leads to this verdict. AddProblem joins it to the earlier text, and the
  // decoded instances stay in the record.
  if (Record.Field("problem") != nullptr) {
    AddProblem(Record, "the driver takes this list as absent");
  }
  return Record;
}

REPORT_VALUE HddpRecord() {
  std::optional<RAW_VARIABLE> Raw = ReadRaw(HDDP_VARIABLE_NAME, gHddpCacheGuid);
  if (!Raw) {
    return REPORT_VALUE::Null();
  }
  REPORT_VALUE Record = PathInstancesRecord(*Raw);
  Record.Add("order", REPORT_VALUE::Text("most recently matched partition first"));
  // Judged on the raw bytes, apart from the text decoding above, so "usable" and a decoding
  // problem are separate findings.
  bool Kept = IsWellFormedHddpCache(Raw->Data.data(), Raw->Data.size());
  Record.Add("usable", REPORT_VALUE::Bool(Kept));
  if (!Kept) {
    AddProblem(Record, "the driver deletes a cache in this state the next time it expands a short-form path");
  }
  // This pointer leads into the record's own field vector, which AddProblem may grow. The count
  // must therefore go into the message before the call, and Instances must not be used after it.
  const REPORT_VALUE *Instances = Record.Field("instances");
  if (Instances != nullptr && Instances->Items().size() > HDDP_MAX_INSTANCES) {
    AddProblem(Record, std::to_string(Instances->Items().size()) + " instances; the driver keeps at most " +
                           std::to_string(HDDP_MAX_INSTANCES) + " and drops the rest at its next scan");
  }
  return Record;
}

REPORT_VALUE ConsoleLockRecord() {
  REPORT_VALUE Record = REPORT_VALUE::Record();
  std::optional<RAW_VARIABLE> Modify = ReadRaw(u"ConInModify", gConsoleInputLockGuid);
  // Read here just to test for presence; ConsoleListRecord reads the variable again to decode it.
  std::optional<RAW_VARIABLE> Backup = ReadRaw(u"ConInBackup", gConsoleInputLockGuid);
  // Presence alone decides "applied": a ConInModify holding 0 still counts, and its value is
  // reported below.
  Record.Add("applied", REPORT_VALUE::Bool(Modify.has_value()));
  Record.Add("ConInModify", Modify ? OneByteRecord(*Modify, "the lock is applied: ConIn was emptied")
                                   : REPORT_VALUE::Null());
  // An empty variable is passed over because OneByteRecord has already reported its size. The
  // problem goes into the nested ConInModify record, which was added just above, not into the lock
  // record.
  if (Modify && !Modify->Data.empty() && Modify->Data[0] != 1) {
    AddProblem(*Record.Field("ConInModify"), "value " + Hex(Modify->Data[0], 2) + "; the driver writes 0x01");
  }
  Record.Add("ConInBackup", ConsoleListRecord(u"ConInBackup", gConsoleInputLockGuid));
  if (Backup && !Modify) {
    AddProblem(Record, "ConInBackup without ConInModify: the driver restores ConIn only while the lock is applied");
  }
  return Record;
}

}  // namespace

REPORT_VALUE PathInstancesRecord(const RAW_VARIABLE &Raw) {
  REPORT_VALUE Record = VariableRecord(Raw);
  DEVICE_PATH_TEXT Path = DevicePathToText(Raw.Data.data(), Raw.Data.size());
  REPORT_VALUE Instances = REPORT_VALUE::List();
  for (const std::string &Instance : Path.Instances) {
    Instances.Push(REPORT_VALUE::Text(Instance));
  }
  Record.Add("instances", std::move(Instances));
  // Trailing bytes are looked for only when decoding reported no problem. Path.Length counts the
  // 4-byte end node: with 50 bytes stored and a Length of 44, the text says 6 bytes after the end
  // node at byte 40.
  if (!Path.Problem.empty()) {
    AddProblem(Record, "malformed device path: " + Path.Problem);
  } else if (Path.Length != Raw.Data.size()) {
    AddProblem(Record, std::to_string(Raw.Data.size() - Path.Length) + " bytes after the end node at byte " +
                           std::to_string(Path.Length - 4));
  }
  return Record;
}

VOID AddDevicePathSections(REPORT_VALUE &Report) {
  Report.Add("HDDP", HddpRecord());
  REPORT_VALUE Consoles = REPORT_VALUE::Record();
  for (UINTN Index = 0; Index < CONSOLE_VARIABLE_COUNT; Index++) {
    const CHAR16 *Name = ConsoleVariableName(Index);
    // A variable that cannot be read still gets its key, with a null value.
    Consoles.Add(Utf16ToUtf8(Name), ConsoleListRecord(Name, gEfiGlobalVariableGuid));
  }
  Report.Add("consoles", std::move(Consoles));
  Report.Add("consoleInputLock", ConsoleLockRecord());
}

}  // namespace bootvars

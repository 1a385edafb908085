/** @file
  The status-code listener.
**/
#include "sim/StatusCode.h"

#include "sim/Machine.h"

namespace sim {

namespace {

// Publishes a status code protocol whose single function turns each report into a StatusCodeReport
// and adds it to the current machine's log, after tracing its type and value.
EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                   const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data) {
  Machine &M = Machine::Current();
  M.Record("StatusCode.ReportStatusCode", Hex(Type) + " " + Hex(Value));
  StatusCodeReport Report;
  Report.Type = Type;
  Report.Value = Value;
  Report.Instance = Instance;
  if (CallerId != nullptr) {
    Report.CallerId = *CallerId;
  }
  if (Data != nullptr) {
    if (Data->HeaderSize < sizeof(EFI_STATUS_CODE_DATA)) {
      M.Fail("ReportStatusCode: data header size " + std::to_string(Data->HeaderSize) + " is below 20");
    }
    auto *Start = reinterpret_cast<const uint8_t *>(Data);
    // Copies the header as well as the payload, using the header's own size: HeaderSize 20 and
    // Size 8 give 28 bytes.
    Report.Data.assign(Start, Start + Data->HeaderSize + Data->Size);
  }
  M.StatusCodes().Add(std::move(Report));
  return EFI_SUCCESS;
}

constinit EFI_STATUS_CODE_PROTOCOL Table = {&ReportStatusCode};

}  // namespace

EFI_STATUS_CODE_PROTOCOL *StatusCodeLog::Protocol() { return &Table; }

}  // namespace sim

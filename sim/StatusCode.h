/** @file
  The status-code listener: the Status Code Runtime protocol, recording
  every report with its data bytes.
**/
#pragma once

#include <vector>

#include "sim/Common.h"
#include "platform/protocols/StatusCode.h"

namespace sim {

struct StatusCodeReport {
  EFI_STATUS_CODE_TYPE Type = 0;
  EFI_STATUS_CODE_VALUE Value = 0;
  UINT32 Instance = 0;
  std::optional<EFI_GUID> CallerId;
  Bytes Data;  // header and payload (HeaderSize + Size bytes), empty without data
};

class StatusCodeLog {
 public:
  EFI_STATUS_CODE_PROTOCOL *Protocol();
  const std::vector<StatusCodeReport> &Reports() const { return Reports_; }
  void Add(StatusCodeReport Report) { Reports_.push_back(std::move(Report)); }

 private:
  std::vector<StatusCodeReport> Reports_;
};

}  // namespace sim

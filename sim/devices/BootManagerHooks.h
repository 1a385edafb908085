/** @file
  The platform boot manager's hook record protocol, as the driver meets it:
  a record that the boot manager allocates and publishes before the driver
  starts, pre-filled with a marker byte so that a test sees exactly which
  bytes the driver wrote, and carrying the boot manager's list of reserved
  boot option descriptions (a pointer at offset 0x168 to a record of a
  string array pointer and a count).
**/
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/Machine.h"

namespace sim {

constexpr EFI_GUID kPlatformBootHooksProtocolGuid = {
    0x1B1872A5, 0x8765, 0x4AFA, {0xAD, 0xCB, 0x8C, 0x9E, 0x64, 0x8A, 0x2A, 0x12}};

class BootManagerHooks : public Device {
 public:
  static constexpr size_t RECORD_SIZE = 0x180;  // the boot manager's own fields follow the shared ones
  static constexpr size_t RESERVED_LIST_OFFSET = 0x168;
  static constexpr uint8_t UNWRITTEN = 0xA5;

  void Install(Machine &M) override;

  // The reserved descriptions; a nullopt entry is a null string pointer.
  std::vector<std::optional<std::u16string>> ReservedDescriptions;
  // Leaves the record's list pointer null.
  bool NoReservedList = false;

  // This boot's record.
  uint8_t *Record() const { return Record_; }
  Bytes RecordBytes(size_t Offset, size_t Size) const;
  uint64_t Pointer(size_t Offset) const;

 private:
  struct Instance;
  uint8_t *Record_ = nullptr;
};

}  // namespace sim

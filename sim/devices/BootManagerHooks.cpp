/** @file
  The platform boot manager's hook record protocol.
**/
#include "sim/devices/BootManagerHooks.h"

#include <cstring>

namespace sim {

// Builds one boot's hook record in storage that the machine keeps, and publishes it as a protocol.
// Install fills the record with the marker byte and then writes the reserved list's address over
// part of it. The accessors read the same bytes through Record_, so they need Install to have run.
struct BootManagerHooks::Instance {
  alignas(8) uint8_t Record[RECORD_SIZE];
  std::vector<std::u16string> Strings;
  std::vector<CHAR16 *> Pointers;
  struct {
    CHAR16 **Descriptions;
    UINTN Count;
  } List{};
};

void BootManagerHooks::Install(Machine &M) {
  auto &Boot = M.Keep<Instance>();
  std::memset(Boot.Record, UNWRITTEN, RECORD_SIZE);
  // Without this, a growing vector would move its strings, and pointers already taken to short
  // strings stored inside their objects would dangle.
  Boot.Strings.reserve(ReservedDescriptions.size());
  for (const auto &Description : ReservedDescriptions) {
    if (!Description) {
      Boot.Pointers.push_back(nullptr);
      continue;
    }
    Boot.Strings.push_back(*Description);
    Boot.Pointers.push_back(Boot.Strings.back().data());
  }
  Boot.List = {Boot.Pointers.data(), Boot.Pointers.size()};
  void *List = NoReservedList ? nullptr : &Boot.List;
  std::memcpy(Boot.Record + RESERVED_LIST_OFFSET, &List, sizeof(List));
  Record_ = Boot.Record;
  NameGuid(kPlatformBootHooksProtocolGuid, "PlatformBootHooks");
  M.InstallProtocol(nullptr, kPlatformBootHooksProtocolGuid, Boot.Record);
}

Bytes BootManagerHooks::RecordBytes(size_t Offset, size_t Size) const {
  return Bytes(Record_ + Offset, Record_ + Offset + Size);
}

uint64_t BootManagerHooks::Pointer(size_t Offset) const {
  uint64_t Value = 0;
  std::memcpy(&Value, Record_ + Offset, sizeof(Value));
  return Value;
}

}  // namespace sim

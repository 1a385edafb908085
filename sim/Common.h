/** @file
  Small pieces every part of the simulator shares: the two exceptions that
  end a piece of simulated work (a reset, a simulator failure), GUID and
  string conversions for traces and messages, and a device path walk that
  never reads past a malformed node.
**/
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UefiSystemTable.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

// What a ResetSystem call asked for. Thrown (as BootEnded) from ResetSystem
// through the driver's frames back to Machine::Run, which ends the boot.
struct ResetRequest {
  EFI_RESET_TYPE Type = EfiResetCold;
  EFI_STATUS Status = EFI_SUCCESS;
  Bytes Data;
  // The firmware watchdog expired in virtual time (a cold reset).
  bool ByWatchdog = false;
  // The power went off (Machine::CutPowerAfterNonVolatileWrites).
  bool PowerLoss = false;
  unsigned Boot = 0;  // number of the boot that ended, from 1
};

class BootEnded : public std::exception {
 public:
  explicit BootEnded(ResetRequest Request) : Request_(std::move(Request)) {}
  const char *what() const noexcept override { return "ResetSystem ended the boot outside Machine::Run"; }
  const ResetRequest &Request() const { return Request_; }

 private:
  ResetRequest Request_;
};

// The simulated firmware cannot go on (a wait that would never end, a
// service used against its rules in a way that has no defined result).
// Machine::Run reports it as a test failure.
class SimulationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", or the name given with NameGuid.
std::string GuidText(const EFI_GUID &Guid);
// Gives a GUID a readable name in traces and messages.
void NameGuid(const EFI_GUID &Guid, std::string Name);

struct GuidLess {
  bool operator()(const EFI_GUID &A, const EFI_GUID &B) const;
};

std::string Utf8(std::u16string_view Text);
std::u16string Utf16(std::string_view Text);
// A null-terminated CHAR16 string read by the simulator (null gives "").
std::u16string WideString(const CHAR16 *Text);
std::string Hex(uint64_t Value);

// Device paths, as the firmware walks them.
namespace path {
// Size in bytes including the end node, or nullopt when a node is shorter
// than its header or the walk runs past Limit bytes.
std::optional<size_t> Size(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t Limit = 64 * 1024);
// Bytes of the first instance, without its end node (nullopt if malformed).
std::optional<size_t> FirstInstanceSize(const EFI_DEVICE_PATH_PROTOCOL *Path);
Bytes Copy(const EFI_DEVICE_PATH_PROTOCOL *Path);
// Builds a path from nodes: each node's bytes start with type and subtype,
// the length is filled in; the end node is appended.
Bytes Build(const std::vector<Bytes> &Nodes);
Bytes PciNode(uint8_t Device, uint8_t Function);
Bytes AcpiNode(uint32_t Hid, uint32_t Uid);
Bytes PciRoot(uint32_t Uid = 0);
Bytes FileNode(std::u16string_view Name);
Bytes EndNode();
std::string Text(const EFI_DEVICE_PATH_PROTOCOL *Path);
}  // namespace path

}  // namespace sim

/** @file
  The ordered trace of firmware calls and the per-service call counters.
  Every service the driver reaches through a table (boot, runtime and DXE
  services, and the members of the protocols the simulator publishes)
  records its name and its key arguments as text.
**/
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct TraceEntry {
  std::string Service;    // "LocateProtocol", "ConOut.OutputString", ...
  std::string Arguments;  // key arguments, e.g. "BootOrder EfiGlobalVariable attr=0x7 size=4"
};

class CallTrace {
 public:
  void Record(std::string Service, std::string Arguments = {});
  const std::vector<TraceEntry> &Entries() const { return Entries_; }
  // Calls of one service since the machine was created (resets included).
  uint64_t Count(const std::string &Service) const;
  const std::map<std::string, uint64_t> &Counts() const { return Counts_; }
  // Arguments of each call of Service, in order.
  std::vector<std::string> ArgumentsOf(const std::string &Service) const;
  // Services called, in order, filtered to those in Services (all when empty).
  std::vector<std::string> Sequence(const std::vector<std::string> &Services = {}) const;
  // Adds text to the last entry's arguments (a result known only after
  // the call, such as the event it created).
  void AmendLast(const std::string &Text);
  // Forgets entries and counts, for a test that measures one step.
  void Clear();
  size_t Size() const { return Entries_.size(); }

 private:
  std::vector<TraceEntry> Entries_;
  std::map<std::string, uint64_t> Counts_;
};

}  // namespace sim

/** @file
  The call trace and counters.
**/
#include "sim/Trace.h"

#include <algorithm>

namespace sim {

// Keeps an ordered list of calls and a counter per service name, which Record grows together and
// Clear empties together, so a count matches the entries of that name.
void CallTrace::Record(std::string Service, std::string Arguments) {
  // Must come before the next line, which moves Service away.
  Counts_[Service]++;
  Entries_.push_back({std::move(Service), std::move(Arguments)});
}

uint64_t CallTrace::Count(const std::string &Service) const {
  auto Found = Counts_.find(Service);
  // Uses find because indexing the map would insert a zero entry.
  return Found == Counts_.end() ? 0 : Found->second;
}

std::vector<std::string> CallTrace::ArgumentsOf(const std::string &Service) const {
  std::vector<std::string> Out;
  for (const TraceEntry &Entry : Entries_) {
    if (Entry.Service == Service) {
      Out.push_back(Entry.Arguments);
    }
  }
  return Out;
}

std::vector<std::string> CallTrace::Sequence(const std::vector<std::string> &Services) const {
  std::vector<std::string> Out;
  for (const TraceEntry &Entry : Entries_) {
    if (Services.empty() || std::find(Services.begin(), Services.end(), Entry.Service) != Services.end()) {
      Out.push_back(Entry.Service);
    }
  }
  return Out;
}

void CallTrace::AmendLast(const std::string &Text) {
  // With no entry recorded yet, the text is dropped.
  if (!Entries_.empty()) {
    Entries_.back().Arguments += Text;
  }
}

void CallTrace::Clear() {
  Entries_.clear();
  Counts_.clear();
}

}  // namespace sim

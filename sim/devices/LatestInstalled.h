/** @file
  For stand-ins of protocols whose members get no interface pointer: they
  act on the stand-in of their kind installed last.
**/
#pragma once

#include <string>

#include "sim/Common.h"

namespace sim {

template <typename T>
class LatestInstalled {
 public:
  static T &Latest(const char *Member) {
    if (Latest_ == nullptr) {
      throw SimulationError(std::string(Member) + " called with no stand-in installed");
    }
    return *Latest_;
  }
  // The stand-in installed last, or null when there is none.
  static T *LatestOrNull() { return Latest_; }

 protected:
  ~LatestInstalled() {
    if (Latest_ == this) {
      Latest_ = nullptr;
    }
  }
  void MakeLatest() { Latest_ = static_cast<T *>(this); }

 private:
  static inline T *Latest_ = nullptr;
};

}  // namespace sim

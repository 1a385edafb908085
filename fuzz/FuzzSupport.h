// Pieces the fuzz targets share: stopping the run when an invariant
// breaks (libFuzzer keeps the input that did it), and a machine booted once
// for targets that need no devices, with the driver's service pointers on
// it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Uefi.h"
#include "sim/Machine.h"

[[noreturn]] inline void FuzzFailure(const char *Target, const std::string &What) {
  std::fprintf(stderr, "%s: %s\n", Target, What.c_str());
  std::abort();
}

inline void FuzzCheck(const char *Target, bool Holds, const std::string &What) {
  if (!Holds) {
    FuzzFailure(Target, What);
  }
}

// Stops the run when the input left pool blocks allocated.
inline void FuzzCheckNoLeaks(const char *Target, sim::Machine &Machine) {
  if (!Machine.Leaks().empty()) {
    FuzzFailure(Target, "pool blocks leaked\n" + Machine.DescribeLeaks());
  }
}

inline sim::Machine &MachineBootedOnce() {
  static sim::Machine *Machine = [] {
    auto *Booted = new sim::Machine();
    Booted->Boot();
    InitializeFirmwareServices(Booted->DriverImageHandle(), Booted->SystemTable());
    return Booted;
  }();
  return *Machine;
}

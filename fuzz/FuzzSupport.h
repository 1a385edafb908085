// Pieces the fuzz targets share: stopping the run when an invariant
// breaks (libFuzzer keeps the input that did it), and a machine booted once
// for targets that need no devices, with the driver's service pointers on
// it and the driver state at its value at load.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/DriverState.h"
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

// Points the driver's service tables at the booted Machine and puts the
// driver state back to its value at load, as the driver's entry does.
inline void StartDriverOn(sim::Machine &Machine) {
  InitializeFirmwareServices(Machine.DriverImageHandle(), Machine.SystemTable());
  ResetDriverState();
}

inline sim::Machine &MachineBootedOnce() {
  static sim::Machine *Machine = [] {
    auto *Booted = new sim::Machine();
    Booted->Boot();
    StartDriverOn(*Booted);
    return Booted;
  }();
  return *Machine;
}

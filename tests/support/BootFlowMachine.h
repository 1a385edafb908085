/** @file
  Test fixture: a machine with the driver started on it and the platform
  drivers that booting an option talks to (dialog, user interaction, boot
  setting, return notification), each added when a test asks for it.
**/
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DriverState.h"
#include "sim/MachineTest.h"
#include "sim/devices/BootPlatformStandIns.h"
#include "entry/ManageabilityEntry.h"

namespace boot_test {

using sim::Bytes;

class BootFlowMachine : public sim::MachineTest {
 protected:
  // Boots the machine (again) and runs the driver's entry point.
  void StartDriver() {
    Sim.Boot();
    sim::RunResult Result = Sim.RunEntryPoint(ManageabilityEntryPoint);
    ASSERT_TRUE(Result.Returned) << "the entry point did not return";
  }

  // The trace entries of Services (all when empty), each "Service Arguments".
  std::vector<std::string> Calls(const std::vector<std::string> &Services) {
    std::vector<std::string> Out;
    for (const sim::TraceEntry &Entry : Sim.Trace().Entries()) {
      for (const std::string &Service : Services) {
        if (Entry.Service == Service) {
          Out.push_back(Entry.Arguments.empty() ? Entry.Service : Entry.Service + " " + Entry.Arguments);
        }
      }
    }
    return Out;
  }

  // Status codes reported, as (type, value).
  std::vector<std::pair<UINT32, UINT32>> StatusCodes() {
    std::vector<std::pair<UINT32, UINT32>> Out;
    for (const sim::StatusCodeReport &Report : Sim.StatusCodes().Reports()) {
      Out.emplace_back(Report.Type, Report.Value);
    }
    return Out;
  }
};

}  // namespace boot_test

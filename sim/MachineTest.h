/** @file
  GoogleTest support: a fixture with a fresh machine per test whose
  TearDown fails the test on any pool leak, the leak check itself, and the
  helper that runs a scenario once per allocation with that allocation
  failing.
**/
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "sim/Machine.h"

namespace sim {

// Adds a test failure listing every leaked block; true when there is none.
bool ExpectNoLeaks(const Machine &M);

// Runs Scenario on a fresh machine to count its driver allocations, then
// once more per allocation on a fresh machine with that allocation failing,
// checking for leaks after each run. Scenario configures and boots the
// machine itself. Returns the number of allocations found.
uint64_t ForEachFailingAllocation(const std::function<void(Machine &)> &Scenario);

class MachineTest : public ::testing::Test {
 protected:
  void TearDown() override { ExpectNoLeaks(Sim); }

  Machine Sim;
};

// The same, with the machine booted before the test body runs.
class BootedMachineTest : public MachineTest {
 protected:
  void SetUp() override {
    Sim.Boot();
    BS = Sim.BootServices();
    RT = Sim.RuntimeServices();
  }

  EFI_BOOT_SERVICES *BS = nullptr;
  EFI_RUNTIME_SERVICES *RT = nullptr;
};

}  // namespace sim

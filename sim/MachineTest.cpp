/** @file
  The leak check and the failing-allocation helper.
**/
#include "sim/MachineTest.h"

namespace sim {

// Turns leftover driver pool blocks into test failures, both as a check on one machine and after
// every pass of a scenario that is replayed with a different allocation failing each time.
bool ExpectNoLeaks(const Machine &M) {
  std::string Leaks = M.DescribeLeaks();
  if (Leaks.empty()) {
    return true;
  }
  ADD_FAILURE() << "pool blocks leaked by the driver:\n" << Leaks;
  return false;
}

uint64_t ForEachFailingAllocation(const std::function<void(Machine &)> &Scenario) {
  uint64_t Allocations = 0;
  {
    Machine Counting;
    Scenario(Counting);
    ExpectNoLeaks(Counting);
    Allocations = Counting.Pool().Attempts();
  }
  // Each pass needs its own machine because allocation numbers count from 1 per machine; 3 counted
  // allocations mean four runs.
  for (uint64_t Failing = 1; Failing <= Allocations; Failing++) {
    SCOPED_TRACE("allocation #" + std::to_string(Failing) + " of " + std::to_string(Allocations) + " failing");
    Machine Run;
    Run.Pool().FailAllocation(Failing);
    Scenario(Run);
    ExpectNoLeaks(Run);
  }
  return Allocations;
}

}  // namespace sim

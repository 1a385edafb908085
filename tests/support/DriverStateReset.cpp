// Linked into every host test binary: before each test the driver state goes
// back to its value at load, as the driver's entry would set it, so no test
// sees what an earlier test's machine left behind and no fixture has to
// remember to reset it. A test that boots a second machine itself calls
// ResetDriverState() again.
#include <gtest/gtest.h>

#include "core/DriverState.h"

namespace {

class DriverStateReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override { ResetDriverState(); }
};

const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DriverStateReset);
  return true;
}();

}  // namespace

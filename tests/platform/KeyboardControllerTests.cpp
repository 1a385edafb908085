/** @file
  The Space key press through the keyboard controller, and its bounded
  waits on a controller that stays busy.
**/
#include "support/BootFlowMachine.h"
#include "platform/KeyboardController.h"

namespace boot_test {
namespace {

using Kbc = sim::KeyboardControllerModel;

struct KbcCase {
  const char *Name;
  UINT8 StuckBits;
  std::vector<sim::PortWrite> Writes;
  unsigned Timeouts;
};

class SpaceKeyPress : public BootFlowMachine, public ::testing::WithParamInterface<KbcCase> {};

// Each wait that never ends costs 0x20000 polls of 15 us, about two
// seconds, and writes nothing; the data byte is tried even after the
// command timed out.
TEST_P(SpaceKeyPress, WritesWhatTheControllerAccepts) {
  const KbcCase &C = GetParam();
  Sim.Kbc().ForceStatus(C.StuckBits);
  StartDriver();
  uint64_t Start = Sim.Now();
  PressSpaceKey();
  uint64_t Elapsed = Sim.Now() - Start;

  ASSERT_EQ(Sim.Kbc().Writes().size(), C.Writes.size());
  for (size_t Index = 0; Index < C.Writes.size(); Index++) {
    EXPECT_EQ(Sim.Kbc().Writes()[Index].Port, C.Writes[Index].Port);
    EXPECT_EQ(Sim.Kbc().Writes()[Index].Value, C.Writes[Index].Value);
  }
  EXPECT_EQ(Elapsed, C.Timeouts * 0x20000ull * 15 * 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpaceKeyPress,
    ::testing::Values(KbcCase{"IdleController", 0, {{0x64, 0xD2}, {0x60, 0x39}}, 0},
                      KbcCase{"OutputBufferStuckFull", Kbc::OUTPUT_FULL, {{0x60, 0x39}}, 1},
                      KbcCase{"InputBufferStuckFull", Kbc::INPUT_FULL, {{0x64, 0xD2}}, 1},
                      KbcCase{"BothStuck", Kbc::OUTPUT_FULL | Kbc::INPUT_FULL, {}, 2}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(BootFlowMachine, KeyboardControllerStepsReportTheirTimeout) {
  Sim.Kbc().ForceStatus(Kbc::INPUT_FULL);
  StartDriver();
  EXPECT_EQ(KbcWriteCommand(0xD2), EFI_SUCCESS);
  EXPECT_EQ(KbcWriteData(0x39), EFI_TIMEOUT);
  EXPECT_EQ(Sim.Trace().Count("Stall"), 0x20000u);
}

}  // namespace
}  // namespace boot_test

/** @file
  The memory-type statistics update: the bin-size rule and the variable
  it maintains, with the cold reset after a change.
**/
#include "support/BootFlowMachine.h"
#include "bootsteps/MemoryTypeInformation.h"
#include "core/PlatformPcd.h"

namespace boot_test {
namespace {

// Tests how the memory-type bins for the next boot are derived from the previous sizes and this
// boot's use, and when the result is stored. The size rule is checked alone with plain numbers.
// The other tests run the whole update on a simulated machine: previous sizes come from a HOB,
// current use from a configuration table, and the outcome is read from the MemoryTypeInformation
// variable and from whether the run returned or reset. HOBs, boot mode and reset setting are put
// in place before the driver starts.
struct BinCase {
  const char *Name;
  UINT32 Previous, Current;
  bool DefaultSettings;
  UINT32 Next;
};

// Needs no simulated machine, because the rule depends on its three arguments alone.
class BinSize : public ::testing::TestWithParam<BinCase> {};

TEST_P(BinSize, FollowsThisBootsUse) {
  const BinCase &C = GetParam();
  EXPECT_EQ(NextMemoryTypeBinSize(C.Previous, C.Current, C.DefaultSettings), C.Next);
}

// Use above the previous size gives use plus a quarter: 120 + 30 = 150. Lower use keeps the old
// size, unless default settings allow shrinking: 50 + 12 = 62, the quarter being rounded down. A
// use of 70 would give 87, which is too near 100 to shrink. Results of 1 to 3 are raised to 4,
// while 0 stays 0. The last row wraps: 0xFFFFFFFC + 0x3FFFFFFF leaves 0x3FFFFFFB in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Rows, BinSize,
    ::testing::Values(BinCase{"GrowsByAQuarter", 100, 120, false, 150},
                      BinCase{"KeptWhenLessWasUsed", 100, 50, false, 100},
                      BinCase{"ShrinksWithDefaultSettings", 100, 50, true, 62},
                      BinCase{"KeptWithDefaultSettingsWhenCloseEnough", 100, 70, true, 100},
                      BinCase{"SmallBinsBecomeFour", 0, 2, false, 4},
                      BinCase{"AnUnusedPreviousOfThreeBecomesFour", 3, 1, false, 4},
                      BinCase{"ZeroStaysZero", 0, 0, false, 0},
                      BinCase{"ArithmeticIsThirtyTwoBit", 1, 0xFFFFFFFC, false, 0x3FFFFFFB}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// These are the UEFI memory type numbers, which tie an entry in the HOB to its entry in the table.
constexpr UINT32 kBootServicesData = 4;
constexpr UINT32 kRuntimeServicesCode = 5;
constexpr UINT32 kAcpiReclaim = 9;

class MemoryStatistics : public BootFlowMachine {
 protected:
  // Previous: the HOB; current: this boot's configuration table.
  void Describe(const std::vector<sim::MemoryTypePages> &Previous,
                const std::vector<sim::MemoryTypePages> &Current, bool HobHasEnd = true) {
    // With HobHasEnd false the array stops without its end entry, so the HOB's length is the only
    // bound.
    Sim.Hobs().AddGuidHob(sim::kMemoryTypeInformationGuid, sim::MemoryTypeBytes(Previous, HobHasEnd));
    Sim.Add<sim::MemoryTypeUse>(Current);
  }
  void StoreVariable(const std::vector<sim::MemoryTypePages> &Entries) {
    // Attributes 3 are non-volatile and boot-service access, the same as the update is expected to
    // write.
    Sim.Variables().Put(u"MemoryTypeInformation", sim::kMemoryTypeInformationGuid, 3, sim::MemoryTypeBytes(Entries));
  }
  // A missing variable yields empty bytes, so a comparison fails cleanly instead of reading an
  // absent value.
  Bytes Stored() {
    auto Found = Sim.Variables().Find(u"MemoryTypeInformation", sim::kMemoryTypeInformationGuid);
    return Found ? Found->Data : Bytes{};
  }
  // The update may reset the machine and not come back, so it runs under Sim.Run, which reports
  // either the return or the reset.
  sim::RunResult Update() { return Sim.Run([] { UpdateMemoryTypeInformation(); }); }
};

TEST_F(MemoryStatistics, AMissingVariableIsWrittenWithTheGrownBins) {
  // The two arrays are in different order, so entries must be matched by type: 120 gives 150, 2
  // gives 2 and is raised to 4, and type 9, with no use reported, keeps its 7.
  Describe({{kBootServicesData, 100}, {kRuntimeServicesCode, 0}, {kAcpiReclaim, 7}},
           {{kRuntimeServicesCode, 2}, {kBootServicesData, 120}});
  // The reset is asked for, so its absence below is due to the missing variable alone.
  Sim.Pcd().SetBoolEx(gMemoryTypeResetTokenSpaceGuid, 2, true);
  StartDriver();
  sim::RunResult R = Update();

  ASSERT_TRUE(R.Returned) << "no reset for a variable that did not exist";
  EXPECT_EQ(Stored(), sim::MemoryTypeBytes({{kBootServicesData, 150}, {kRuntimeServicesCode, 4}, {kAcpiReclaim, 7}}));
  EXPECT_EQ(Sim.Variables().Find(u"MemoryTypeInformation", sim::kMemoryTypeInformationGuid)->Attributes, 3u);
}

TEST_F(MemoryStatistics, AChangedVariableIsRewrittenAndTheMachineResetWhenThePlatformAsks) {
  for (bool ResetWanted : {false, true}) {
    SCOPED_TRACE(ResetWanted ? "reset wanted" : "no reset wanted");
    // Describe adds a HOB on each pass; without the clearing, the second pass would find two.
    Sim.Hobs().Clear();
    // Stored anew because the first pass left 150, which would not differ from the new result and
    // so would give no reason to reset.
    StoreVariable({{kBootServicesData, 100}});
    Describe({{kBootServicesData, 100}}, {{kBootServicesData, 120}});
    Sim.Pcd().SetBoolEx(gMemoryTypeResetTokenSpaceGuid, 2, ResetWanted);
    StartDriver();
    sim::RunResult R = Update();
    EXPECT_EQ(Stored(), sim::MemoryTypeBytes({{kBootServicesData, 150}}));
    ASSERT_EQ(R.Reset.has_value(), ResetWanted);
    if (ResetWanted) {
      EXPECT_EQ(R.Reset->Type, EfiResetCold);
    }
  }
}

TEST_F(MemoryStatistics, AMissingVariableIsWrittenEvenWhenNoBinChanged) {
  // A use of 50 keeps the bin at 100, so the write can only come from the variable being absent.
  Describe({{kBootServicesData, 100}}, {{kBootServicesData, 50}});
  Sim.Pcd().SetBoolEx(gMemoryTypeResetTokenSpaceGuid, 2, true);
  StartDriver();
  sim::RunResult R = Update();
  ASSERT_TRUE(R.Returned);
  EXPECT_EQ(Stored(), sim::MemoryTypeBytes({{kBootServicesData, 100}}));
}

// This boot's table ends at its end entry: what lies after it is no use.
TEST_F(MemoryStatistics, EntriesAfterTheEndOfThisBootsTableAreNotUse) {
  StoreVariable({{kBootServicesData, 100}});
  // Type 15 is the end entry. If the walk went past it, the 999 pages would grow the bin to 1248
  // and cause a write. Type 5 has no entry in the HOB and adds none.
  Describe({{kBootServicesData, 100}}, {{kRuntimeServicesCode, 2}, {15, 0}, {kBootServicesData, 999}});
  StartDriver();
  // Taken after the driver has started, so that writes made during its start are not counted.
  uint64_t Writes = Sim.Trace().Count("SetVariable");
  ASSERT_TRUE(Update().Returned);
  EXPECT_EQ(Sim.Trace().Count("SetVariable"), Writes);
  EXPECT_EQ(Stored(), sim::MemoryTypeBytes({{kBootServicesData, 100}}));
}

TEST_F(MemoryStatistics, NothingIsWrittenWhenNothingChangedAndTheVariableExists) {
  StoreVariable({{kBootServicesData, 100}});
  Describe({{kBootServicesData, 100}}, {{kBootServicesData, 50}});
  StartDriver();
  uint64_t Writes = Sim.Trace().Count("SetVariable");
  ASSERT_TRUE(Update().Returned);
  EXPECT_EQ(Sim.Trace().Count("SetVariable"), Writes);
}

// With default settings the stored variable counts as absent: it is
// written even unchanged, and no reset follows.
TEST_F(MemoryStatistics, DefaultSettingsShrinkTheBinsAndNeverReset) {
  StoreVariable({{kBootServicesData, 100}});
  Describe({{kBootServicesData, 100}}, {{kBootServicesData, 50}});
  Sim.Hobs().SetBootMode(BOOT_WITH_DEFAULT_SETTINGS);
  // The bin changes from 100 to 62 and a reset is asked for, so the return shows that default
  // settings suppress it.
  Sim.Pcd().SetBoolEx(gMemoryTypeResetTokenSpaceGuid, 2, true);
  StartDriver();
  ASSERT_TRUE(Update().Returned);
  EXPECT_EQ(Stored(), sim::MemoryTypeBytes({{kBootServicesData, 62}}));
}

TEST_F(MemoryStatistics, RecoveryModeOrAMissingArrayLeavesEverythingAlone) {
  struct Case {
    const char *Name;
    bool Hob, Table;
    EFI_BOOT_MODE Mode;
  };
  // Table devices stay with the machine, so the case without one runs first.
  for (const Case &C : {Case{"no table", true, false, 0}, Case{"recovery", true, true, BOOT_IN_RECOVERY_MODE},
                        Case{"no HOB", false, true, 0}}) {
    SCOPED_TRACE(C.Name);
    sim::Machine &M = Sim;
    M.Hobs().Clear();
    // Mode 0 is a boot with full configuration, so in the two cases that use it only the missing
    // array can stop the update.
    M.Hobs().SetBootMode(C.Mode);
    if (C.Hob) {
      M.Hobs().AddGuidHob(sim::kMemoryTypeInformationGuid, sim::MemoryTypeBytes({{kBootServicesData, 100}}));
    }
    if (C.Table) {
      M.Add<sim::MemoryTypeUse>(std::vector<sim::MemoryTypePages>{{kBootServicesData, 120}});
    }
    StartDriver();
    ASSERT_TRUE(Update().Returned);
    // With both arrays and a normal mode the absent variable would have been written with 150.
    EXPECT_FALSE(M.Variables().Exists(u"MemoryTypeInformation", sim::kMemoryTypeInformationGuid));
  }
}

// An empty HOB holds no statistics: writing its data (zero bytes) would
// delete the variable instead.
TEST_F(MemoryStatistics, AnEmptyHobLeavesTheVariableAlone) {
  StoreVariable({{kBootServicesData, 100}});
  Sim.Hobs().AddGuidHob(sim::kMemoryTypeInformationGuid, {});
  Sim.Add<sim::MemoryTypeUse>(std::vector<sim::MemoryTypePages>{{kBootServicesData, 120}});
  // Default settings force a write even of unchanged data, so only the check for an empty array
  // keeps the variable here.
  Sim.Hobs().SetBootMode(BOOT_WITH_DEFAULT_SETTINGS);
  StartDriver();
  ASSERT_TRUE(Update().Returned);
  EXPECT_EQ(Stored(), sim::MemoryTypeBytes({{kBootServicesData, 100}}));
}

// A HOB whose array lacks its end entry: the walk stops at the HOB's end
// and exactly the HOB's bytes are written.
TEST_F(MemoryStatistics, AHobWithoutAnEndEntryIsWalkedOnlyToItsEnd) {
  // Type 9 used as much as before and keeps its 1, which the minimum then raises to 4.
  Describe({{kBootServicesData, 100}, {kAcpiReclaim, 1}}, {{kBootServicesData, 120}, {kAcpiReclaim, 1}}, false);
  StartDriver();
  ASSERT_TRUE(Update().Returned);
  // The expected bytes also lack the end entry, so a write that ran past the HOB or added an end
  // would not match.
  EXPECT_EQ(Stored(), sim::MemoryTypeBytes({{kBootServicesData, 150}, {kAcpiReclaim, 4}}, false));
}

}  // namespace
}  // namespace boot_test

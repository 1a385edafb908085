/** @file
  The ME operating-mode warnings: each status word's console text, read
  from the visible host interface and from the HOB of a hidden one, the
  forbidden unlock that powers the machine off after five seconds, and
  status HOBs that hold no word.
**/
#include <gtest/gtest.h>

#include "hooks/MeModeWarnings.h"
#include "sim/MachineTest.h"
#include "sim/devices/MeModeStandIns.h"

namespace {

// Each text ends in a carriage return without a line feed. The tests compare the whole console
// output, so an added character or a second message fails them. Where two warnings apply, the
// expected text is this one followed by the mode's.
const std::u16string kNotCommitted = u"WARNING!! - Machine is not in committed state!\r";
const std::u16string kTemporaryDisable =
    u"Soft Temporary Disable. To enable ME, check Active Management (AMT) option in F10 Setup\r";
const std::u16string kForbidden = u"ME Unlock is forbidden in production mode.\r";
// Mode 4 has two texts, chosen by bit 4 of the word: 0x00040015 gives this one and 0x00040005 the
// next.
const std::u16string kJumperFlagSet = u"Asserted HDA_SDO.\r";
const std::u16string kJumperFlagClear =
    u"HDA_SDO. To lock SPI, do global reset or remove AC & DC then boot after updating SPI.\r";
const std::u16string kHostOverride =
    u"HMRFPO Enable MEI. To lock ME, do global reset or remove AC & DC then boot after updating ME.\r";

enum class Source { PciConfig, Hob };

struct WarningCase {
  const char *Name;
  // For example, 0x00022014 reads as state 4, manufacturing bit set, error code 2 and mode 2.
  UINT32 Word;  // bits 0-3 state, 4 manufacturing, 12-15 error code, 16-19 mode
  std::u16string Text;
};

class WarningBoard : public sim::MachineTest {
 protected:
  sim::RunResult Show() {
    Sim.Boot();
    InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
    return Sim.Run(ShowMeModeWarningsHook);
  }
};

// Every word runs once from each source, so both ways of reading it must lead to the same text.
class MeModeWarnings : public WarningBoard, public ::testing::WithParamInterface<std::tuple<WarningCase, Source>> {};

TEST_P(MeModeWarnings, PrintsTheTextOfTheStatusWord) {
  const auto &[Case, From] = GetParam();
  if (From == Source::PciConfig) {
    // The stale HOB added below holds mode 5. If the hook read it, the Zero case, for one, would
    // print the host-override text instead of nothing.
    sim::MeStatusWord::Visible(Sim, Case.Word);
    // A stale HOB is not read while the device answers.
    Sim.Hobs().AddGuidHob({0xE212D565, 0x7DAA, 0x4557, {0x96, 0x72, 0x0D, 0x48, 0x5B, 0x41, 0x04, 0x6B}},
                          sim::MeStatusWord::WordBytes(0x00050000));
  } else {
    sim::MeStatusWord::Hidden(Sim, sim::MeStatusWord::WordBytes(Case.Word));
  }
  // Permission is granted here so that the mode 4 words print their text and return; a refusal
  // would end in the power-off tested further down.
  Sim.Add<sim::MeUnlockPermissionStandIn>(true);
  sim::RunResult R = Show();
  ASSERT_TRUE(R.Returned);
  // The hook reports EFI_NOT_FOUND whether or not it printed something, so the status says nothing
  // about the warnings.
  EXPECT_EQ(R.Status, EFI_NOT_FOUND);
  EXPECT_EQ(Sim.ConOut().Text16(), Case.Text);
}

// The exemption from the not-committed warning needs state 4, error code 2 and mode 2 together,
// and the cases break one of them at a time. State 0xC and mode 0xB share bits with 4 and 3, so
// they catch a test of single bits in place of the whole four-bit field.
INSTANTIATE_TEST_SUITE_P(
    Words, MeModeWarnings,
    ::testing::Combine(
        ::testing::Values(
            WarningCase{"Zero", 0x00000000, u""}, WarningCase{"NormalAndCommitted", 0x00000005, u""},
            WarningCase{"NotCommitted", 0x00000015, kNotCommitted},
            WarningCase{"ExemptStateErrorAndMode", 0x00022014, u""},
            WarningCase{"ExemptionNeedsMode2", 0x00002014, kNotCommitted},
            WarningCase{"ExemptionNeedsError2", 0x00021014, kNotCommitted},
            WarningCase{"ExemptionNeedsState4", 0x00022015, kNotCommitted},
            WarningCase{"ExemptionNeedsState4NotC", 0x0002201C, kNotCommitted},
            WarningCase{"TemporaryDisable", 0x00030005, kTemporaryDisable},
            WarningCase{"NotCommittedAndDisabled", 0x00030015, kNotCommitted + kTemporaryDisable},
            WarningCase{"JumperWithFlagNoCommitWarning", 0x00040015, kJumperFlagSet},
            WarningCase{"JumperWithoutFlag", 0x00040005, kJumperFlagClear},
            WarningCase{"HostOverride", 0x00050005, kHostOverride},
            WarningCase{"NotCommittedAndHostOverride", 0x00050010, kNotCommitted + kHostOverride},
            WarningCase{"OtherModeNothing", 0x00070005, u""},
            WarningCase{"ModeBIsNotMode3", 0x000B0005, u""}),
        ::testing::Values(Source::PciConfig, Source::Hob)),
    [](const auto &Info) {
      // The source is part of the name because each word appears twice and googletest needs unique
      // test names.
      return std::string(std::get<0>(Info.param).Name) +
             (std::get<1>(Info.param) == Source::PciConfig ? "FromPciConfig" : "FromHob");
    });

// No protocol at all, a protocol installed with a null interface, and a working one that answers
// no. All three must count as a refusal.
enum class Permission { Absent, NullInterface, Refused };

class ForbiddenUnlock : public WarningBoard {};

// Each round builds its own machine, since a run that ends in a shutdown cannot be followed by
// another on the same one. The fixture's machine is left unused.
TEST_F(ForbiddenUnlock, PowersOffAfterFiveSecondsWhateverWithholdsPermission) {
  for (Permission Case : {Permission::Absent, Permission::NullInterface, Permission::Refused}) {
    SCOPED_TRACE(static_cast<int>(Case));
    sim::Machine M;
    sim::MeStatusWord::Hidden(M, sim::MeStatusWord::WordBytes(0x00040015));
    if (Case != Permission::Absent) {
      M.Add<sim::MeUnlockPermissionStandIn>(false).NullInterface = Case == Permission::NullInterface;
    }
    M.Boot();
    InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
    // Taken after the boot, so that only the time spent in the hook is measured. The clock counts
    // nanoseconds, which makes 5,000,000,000 five seconds.
    uint64_t Start = M.Now();
    sim::RunResult R = M.Run(ShowMeModeWarningsHook);
    EXPECT_FALSE(R.Returned);
    ASSERT_TRUE(R.Reset.has_value());
    EXPECT_EQ(R.Reset->Type, EfiResetShutdown);
    EXPECT_EQ(M.Now() - Start, 5'000'000'000u) << "five seconds of virtual time before the power-off";
    EXPECT_EQ(M.ConOut().Text16(), kForbidden) << "no not-committed warning in mode 4";
    EXPECT_TRUE(sim::ExpectNoLeaks(M));
  }
}

// Firmware that returns from ResetSystem (a power-off it cannot carry out)
// is asked again: the hook never goes on to return to the boot manager or
// print anything more.
TEST_F(ForbiddenUnlock, NothingRunsOnWhenTheFirmwareReturnsFromThePowerOff) {
  sim::MeStatusWord::Hidden(Sim, sim::MeStatusWord::WordBytes(0x00040015));
  Sim.Add<sim::MeUnlockPermissionStandIn>(false);
  // The first reset request returns to the hook and the second one ends the run, so the expected
  // trace holds exactly two of them.
  Sim.ReturnFromResets(1);
  Sim.Boot();
  InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
  // Marks the end of the boot's trace entries, so that the search below sees only services called
  // by the hook.
  size_t Before = Sim.Trace().Size();
  sim::RunResult R = Sim.Run(ShowMeModeWarningsHook);
  EXPECT_FALSE(R.Returned);
  ASSERT_TRUE(R.Reset.has_value());
  EXPECT_EQ(R.Reset->Type, EfiResetShutdown);
  std::vector<std::string> After;
  bool Reset = false;
  for (size_t Index = Before; Index < Sim.Trace().Size(); Index++) {
    const std::string &Service = Sim.Trace().Entries()[Index].Service;
    // Stays true from the first reset on, so that everything after it is collected. A traced call
    // between the two requests or after them would lengthen the list and fail the comparison.
    Reset = Reset || Service == "ResetSystem";
    if (Reset) {
      After.push_back(Service);
    }
  }
  EXPECT_EQ(After, (std::vector<std::string>{"ResetSystem", "ResetSystem"}));
  EXPECT_EQ(Sim.ConOut().Text16(), kForbidden);
}

TEST_F(ForbiddenUnlock, AskedOnlyForTheJumperUnlock) {
  sim::MeStatusWord::Visible(Sim, 0x00050005);
  auto &Permission = Sim.Add<sim::MeUnlockPermissionStandIn>(false);
  ASSERT_TRUE(Show().Returned);
  EXPECT_EQ(Permission.Calls, 0u);
}

// HOBs are whole 8-byte units: data of one to three bytes is padded to
// eight, so only an empty HOB is shorter than the word.
struct HobCase {
  const char *Name;
  // No value means there is no HOB; an empty value means a HOB without data. Both must print
  // nothing.
  std::optional<sim::Bytes> Data;
  std::u16string Text;
};

class MeStatusHob : public WarningBoard, public ::testing::WithParamInterface<HobCase> {};

TEST_P(MeStatusHob, GivesTheWordOnlyWhenItHoldsOne) {
  sim::MeStatusWord::Hidden(Sim, GetParam().Data);
  sim::RunResult R = Show();
  ASSERT_TRUE(R.Returned);
  EXPECT_EQ(R.Status, EFI_NOT_FOUND);
  EXPECT_EQ(Sim.ConOut().Text16(), GetParam().Text);
}

// In WordThenMore the first four bytes, 05 00 05 00, are the little-endian word 0x00050005, which
// is mode 5 without the manufacturing bit. The FF bytes after it must not change the result.
INSTANTIATE_TEST_SUITE_P(Hobs, MeStatusHob,
                         ::testing::Values(HobCase{"None", std::nullopt, u""},
                                           HobCase{"Empty", sim::Bytes{}, u""},
                                           HobCase{"WordThenMore", sim::Bytes{0x05, 0x00, 0x05, 0x00, 0xFF, 0xFF},
                                                   kHostOverride}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace

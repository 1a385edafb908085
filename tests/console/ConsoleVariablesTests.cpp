/** @file
  Editing the console variables: the resulting list bytes for each add and
  remove, the attributes each variable is written with, the refused calls,
  and lists that are not well-formed device paths.
**/
#include <optional>

#include "support/ConsolePaths.h"
#include "console/ConsoleVariables.h"
#include "sim/MachineTest.h"

namespace console_test {
namespace {

// Non-volatile (1), boot-service (2) and runtime (4) access: 1 + 2 + 4 = 7.
constexpr UINT32 NV_BS_RT = 7;

// One row is one edit of ConIn. Add and Remove point at path constants rather than copying them,
// and a null pointer goes to the call as a null path.
struct EditCase {
  const char *Name;
  std::optional<Bytes> Stored;  // ConIn before the edit; nullopt: absent
  const Bytes *Add;
  const Bytes *Remove;
  std::optional<Bytes> Expected;  // ConIn after; nullopt: deleted
  // Removing from an absent ConIn still issues its one SetVariable, a deletion of a variable that
  // is not there, hence EFI_NOT_FOUND. When a malformed ConIn is stored, the same deletion has
  // something to delete and succeeds.
  EFI_STATUS Status;
};

class ConsoleVariableEdit : public sim::BootedMachineTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ConsoleVariableEdit, LeavesTheListAsExpected) {
  const EditCase &Case = GetParam();
  if (Case.Stored) {
    // Seeding goes straight to the variable store, so the single SetVariable counted below is the
    // edit's own.
    Sim.Variables().Put(u"ConIn", gEfiGlobalVariableGuid, NV_BS_RT, *Case.Stored);
  }
  InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
  EFI_STATUS Status = UpdateConsoleVariable(0, Case.Add ? P(*Case.Add) : nullptr, Case.Remove ? P(*Case.Remove) : nullptr);
  EXPECT_EQ(Status, Case.Status);
  EXPECT_EQ(Sim.Trace().Count("SetVariable"), 1u) << "written once, changed or not";
  auto Stored = Sim.Variables().Find(u"ConIn", gEfiGlobalVariableGuid);
  // Stops the test on a mismatch, so Case.Expected holds a value whenever Stored does and can be
  // dereferenced below.
  ASSERT_EQ(Stored.has_value(), Case.Expected.has_value());
  if (Stored) {
    EXPECT_EQ(Stored->Data, *Case.Expected);
    EXPECT_EQ(Stored->Attributes, NV_BS_RT);
  }
}

// Lists written out: a list that is no well-formed path counts as absent.
const Bytes kNoEnd = kPci1;
// A complete list followed by one stray byte: the end node has to be the last thing in the data.
const Bytes kTrailingByte = Join({kA, {0x00}});
// The first node gives its length as 0x0040, 64 bytes, but the whole variable is only 10 bytes
// long.
const Bytes kNodePastData = {0x01, 0x01, 0x40, 0x00, 0x00, 0x01, 0x7F, 0xFF, 0x04, 0x00};
// A length of 2 cannot even cover the 4-byte node header.
const Bytes kShortNode = {0x01, 0x01, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00};
// The first instance is sound, but the second has a node of length 0, which a walk would never get
// past. One bad instance discards the whole list, so adding kB leaves kB alone.
const Bytes kBadSecondInstance = Join({kPci1, kEndInstance, {0x01, 0x01, 0x00, 0x00}, kEnd});

// Instances match over the shorter of the two lengths, so kA and kALonger count as the same
// device. Adding kA to {kALonger, kB} drops kALonger and appends kA, giving {kB, kA}, while an
// exact match keeps its place. Removing kA from {kALonger, kB, kA} takes out both variants and
// leaves {kB}.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleVariableEdit,
    ::testing::Values(
        EditCase{"AddToAbsent", std::nullopt, &kA, nullptr, kA, EFI_SUCCESS},
        EditCase{"AddPresentRewritesUnchanged", List({kA, kB}), &kA, nullptr, List({kA, kB}), EFI_SUCCESS},
        EditCase{"AddReplacesLongerVariantAndGoesLast", List({kALonger, kB}), &kA, nullptr, List({kB, kA}), EFI_SUCCESS},
        EditCase{"AddReplacesShorterVariantAndGoesLast", List({kA, kB}), &kALonger, nullptr, List({kB, kALonger}),
                 EFI_SUCCESS},
        EditCase{"AddAppendsANewDevice", List({kA}), &kB, nullptr, List({kA, kB}), EFI_SUCCESS},
        EditCase{"RemoveOneOfTwo", List({kA, kB}), nullptr, &kA, List({kB}), EFI_SUCCESS},
        EditCase{"RemoveOverTheShorterLength", List({kALonger, kB, kA}), nullptr, &kA, List({kB}), EFI_SUCCESS},
        EditCase{"RemoveTheOnlyInstanceDeletes", List({kA}), nullptr, &kA, std::nullopt, EFI_SUCCESS},
        EditCase{"RemoveFromAbsent", std::nullopt, nullptr, &kA, std::nullopt, EFI_NOT_FOUND},
        EditCase{"RemoveMissingRewritesUnchanged", List({kA, kB}), nullptr, &kC, List({kA, kB}), EFI_SUCCESS},
        EditCase{"RemoveThenAdd", List({kA, kB}), &kC, &kA, List({kB, kC}), EFI_SUCCESS},
        EditCase{"NoEndNode", kNoEnd, &kB, nullptr, kB, EFI_SUCCESS},
        EditCase{"BytesAfterTheEnd", kTrailingByte, &kB, nullptr, kB, EFI_SUCCESS},
        EditCase{"NodePastTheData", kNodePastData, &kB, nullptr, kB, EFI_SUCCESS},
        EditCase{"NodeShorterThanItsHeader", kShortNode, nullptr, &kA, std::nullopt, EFI_SUCCESS},
        EditCase{"MalformedSecondInstance", kBadSecondInstance, &kB, nullptr, kB, EFI_SUCCESS}),
    [](const auto &Info) { return std::string(Info.param.Name); });

struct AttributeCase {
  UINTN Index;
  const char16_t *Name;
  UINT32 Attributes;
};

class ConsoleVariableAttributes : public sim::BootedMachineTest,
                                  public ::testing::WithParamInterface<AttributeCase> {};

// The variable starts out absent, so the attributes found are those the edit chose, not ones kept
// from an earlier write.
TEST_P(ConsoleVariableAttributes, AreThoseOfTheVariable) {
  InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
  ASSERT_EQ(UpdateConsoleVariable(GetParam().Index, P(kA), nullptr), EFI_SUCCESS);
  auto Stored = Sim.Variables().Find(GetParam().Name, gEfiGlobalVariableGuid);
  ASSERT_TRUE(Stored.has_value());
  EXPECT_EQ(Stored->Attributes, GetParam().Attributes);
  EXPECT_EQ(Stored->Data, kA);
}

// The index selects the variable. The three Dev variables get 6, boot-service and runtime access
// without the non-volatile bit, so they do not outlast a reset.
INSTANTIATE_TEST_SUITE_P(Variables, ConsoleVariableAttributes,
                         ::testing::Values(AttributeCase{0, u"ConIn", 7}, AttributeCase{1, u"ConOut", 7},
                                           AttributeCase{2, u"ErrOut", 7}, AttributeCase{3, u"ConInDev", 6},
                                           AttributeCase{4, u"ConOutDev", 6}, AttributeCase{5, u"ErrOutDev", 6}));

class ConsoleVariableRefusal : public sim::BootedMachineTest {};

TEST_F(ConsoleVariableRefusal, WritesNothing) {
  Sim.Variables().Put(u"ConIn", gEfiGlobalVariableGuid, NV_BS_RT, List({kA, kB}));
  InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
  // Valid indexes are 0 to 5, so 6 is the first one out of range.
  EXPECT_EQ(UpdateConsoleVariable(6, P(kA), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(UpdateConsoleVariable(0, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(UpdateConsoleVariable(0, P(kA), P(kA)), EFI_UNSUPPORTED) << "the same path to add and remove";
  // An accepted edit writes even when the list stays the same, so a count of zero shows that the
  // calls were refused before any write.
  EXPECT_EQ(Sim.Trace().Count("SetVariable"), 0u);
  EXPECT_EQ(Sim.Variables().Find(u"ConIn", gEfiGlobalVariableGuid)->Data, List({kA, kB}));
}

// With any allocation failing, the list is either edited or left alone.
TEST(ConsoleVariableOutOfPool, NeverWritesAPartialList) {
  sim::ForEachFailingAllocation([](sim::Machine &M) {
    M.Variables().Put(u"ConIn", gEfiGlobalVariableGuid, NV_BS_RT, List({kA, kB, kC}));
    M.Boot();
    InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
    // The status is ignored because either outcome is allowed. A complete edit removes kB, drops
    // kA as the shorter variant of kALonger, and appends kALonger: {kA, kB, kC} becomes {kC,
    // kALonger}.
    UpdateConsoleVariable(0, P(kALonger), P(kB));
    Bytes After = M.Variables().Find(u"ConIn", gEfiGlobalVariableGuid)->Data;
    // A half-done edit, such as {kA, kC} with kB removed but kALonger not added, fails here.
    EXPECT_TRUE(After == List({kA, kB, kC}) || After == List({kC, kALonger})) << sim::path::Text(P(After));
  });
}

}  // namespace
}  // namespace console_test

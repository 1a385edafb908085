/** @file
  Manageability slots 12 to 14: which prompt is offered, the gate that
  closes prompt and keys alike, the one key accepted per boot with the flag
  bits it writes, and the key table handed out.
**/
#include <cstring>

#include "HotkeyBoard.h"

namespace {

using HotkeySlots = HotkeyBoard;

std::u16string PromptText(const CHAR16 *Prompt) {
  return Prompt == nullptr ? u"<null>" : std::u16string(reinterpret_cast<const char16_t *>(Prompt));
}

struct PromptCase {
  const char *Name;
  std::optional<UINT8> MebxCira;
  UINT32 Flags;
  bool ConfigBlock;
  const char16_t *Expected;
};

class PromptChoice : public HotkeyBoard, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptChoice, NamesF4OnlyWhenCiraIsOffered) {
  const PromptCase &Case = GetParam();
  Options O;
  O.MebxCira = Case.MebxCira;
  O.Flags = Case.Flags;
  O.ConfigBlock = Case.ConfigBlock;
  Start(O);
  UINTN Index = 0;
  CHAR16 *Prompt = nullptr;
  ASSERT_EQ(Mgmt().GetHotkeyPrompt(&Index, &Prompt), EFI_SUCCESS);
  EXPECT_EQ(PromptText(Prompt), Case.Expected);
  EXPECT_EQ(Index, 1u);
  // One prompt only: the next index ends the caller's loop.
  EXPECT_EQ(Mgmt().GetHotkeyPrompt(&Index, &Prompt), EFI_NOT_FOUND);
  EXPECT_EQ(Prompt, nullptr);
  EXPECT_EQ(Index, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptChoice,
    ::testing::Values(PromptCase{"CiraOffered", 1, kOtherBits, true, kBothKeysPrompt},
                      PromptCase{"CiraOffByTheMeSetup", 2, kOtherBits, true, kMeSetupPrompt},
                      PromptCase{"CiraPromptOffByThePlatform", 1, kOtherBits | kCiraPromptOff, true, kMeSetupPrompt},
                      PromptCase{"NoMeSetupVariable", std::nullopt, kOtherBits, true, kMeSetupPrompt},
                      PromptCase{"NoConfigBlock", 1, 0, false, kMeSetupPrompt}),
    [](const ::testing::TestParamInfo<PromptCase> &Info) { return std::string(Info.param.Name); });

TEST_F(HotkeySlots, PromptArgumentsMustBeThere) {
  Start();
  UINTN Index = 0;
  CHAR16 *Prompt = reinterpret_cast<CHAR16 *>(0x1);
  EXPECT_EQ(Mgmt().GetHotkeyPrompt(nullptr, &Prompt), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Mgmt().GetHotkeyPrompt(&Index, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Index, 0u);
}

// Each row closes the gate one way.
struct GateCase {
  const char *Name;
  std::function<void(HotkeyOptions &)> Change;
  std::function<void(sim::MeBootRequestStandIn &)> Answers;
  bool KeysListed;  // GetHotkeys asks only whether the ME takes part
};

class Gate : public HotkeyBoard, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gate, ClosesPromptAndKeysAlike) {
  const GateCase &Case = GetParam();
  Options O;
  if (Case.Change) Case.Change(O);
  Build(O);
  if (Case.Answers) Case.Answers(*Request);
  StartDriverExpectingSuccess();

  UINTN Index = 0;
  CHAR16 *Prompt = reinterpret_cast<CHAR16 *>(0x1);
  EXPECT_EQ(Mgmt().GetHotkeyPrompt(&Index, &Prompt), EFI_NOT_FOUND);
  EXPECT_EQ(Prompt, nullptr);
  EXPECT_EQ(Press(SCAN_F6), EFI_NOT_FOUND);
  EXPECT_EQ(Press(SCAN_F4), EFI_NOT_FOUND);
  EXPECT_EQ(Flags(), O.Flags) << "a refused key wrote flags";

  UINTN Count = 7;
  EFI_KEY_DATA *Keys = nullptr;
  EXPECT_EQ(Mgmt().GetHotkeys(&Count, &Keys), Case.KeysListed ? EFI_SUCCESS : EFI_NOT_FOUND);
  EXPECT_EQ(Count, Case.KeysListed ? 2u : 0u);
  EXPECT_EQ(Keys != nullptr, Case.KeysListed);
  FreePool(Keys);
}

INSTANTIATE_TEST_SUITE_P(
    Closed, Gate,
    ::testing::Values(
        GateCase{"SerialOverLan", [](auto &O) { O.MebxSol = 1; },
                 [](auto &R) { R.Answer(sim::MeBootRequestStandIn::SOL_ALLOWED, true); }, true},
        GateCase{"HotkeyInhibit", nullptr, [](auto &R) { R.Answer(sim::MeBootRequestStandIn::HOTKEY_INHIBIT, true); },
                 true},
        GateCase{"HobBitZeroClear", [](auto &O) { O.HobFlags = 0x06; }, nullptr, true},
        GateCase{"NoManageabilityHob", [](auto &O) { O.HobFlags = std::nullopt; }, nullptr, true},
        GateCase{"MeNotInNormalMode", [](auto &O) { O.OperatingMode = 3; }, nullptr, false},
        GateCase{"DefaultFirmwareKind", [](auto &O) { O.FirmwareKind = 3; }, nullptr, false}),
    [](const ::testing::TestParamInfo<GateCase> &Info) { return std::string(Info.param.Name); });

TEST_F(HotkeySlots, MeRequestThatArrivesAfterTheEntryStillClosesTheGate) {
  // The ME's boot-request driver starts after this driver: the prompt and
  // the key each bring the ME's state up to date first.
  Start({.MeBootRequestAtBoot = false});
  M.Add<sim::MeBootRequestStandIn>().Answer(sim::MeBootRequestStandIn::HOTKEY_INHIBIT, true);
  UINTN Index = 0;
  CHAR16 *Prompt = nullptr;
  EXPECT_EQ(Mgmt().GetHotkeyPrompt(&Index, &Prompt), EFI_NOT_FOUND);
  EXPECT_EQ(Press(SCAN_F6), EFI_NOT_FOUND);
  EXPECT_EQ(Press(SCAN_F4), EFI_NOT_FOUND);
}

// Peers call the hotkey functions by their slot in the table.
TEST_F(HotkeySlots, SitInSlotsTwelveToFourteen) {
  Start();
  const auto *Slots = reinterpret_cast<VOID *const *>(&Mgmt());
  EXPECT_EQ(Slots[12], reinterpret_cast<VOID *>(GetHotkeyPrompt));
  EXPECT_EQ(Slots[13], reinterpret_cast<VOID *>(HandleHotkey));
  EXPECT_EQ(Slots[14], reinterpret_cast<VOID *>(GetHotkeys));
}

TEST_F(HotkeySlots, F6TakesTheBootsOneKeyAndConfirmsTheMeSetupEntry) {
  Start({.Flags = kOtherBits | kCiraRequested});
  EXPECT_EQ(Press(SCAN_F6), EFI_SUCCESS);
  // Bits 3 and 11 cleared, then 11 set by the confirmation: the ME's setup
  // is ready and the setup-entry check agrees.
  EXPECT_EQ(Flags(), kOtherBits | kMeSetupConfirmed);
  EXPECT_EQ(Check->MeSetupCalls, 1u);
  EXPECT_EQ(Press(SCAN_F6), EFI_NOT_FOUND);
  EXPECT_EQ(Press(SCAN_F4), EFI_NOT_FOUND);
  EXPECT_EQ(Flags(), kOtherBits | kMeSetupConfirmed);
  EXPECT_EQ(Check->MeSetupCalls, 1u);
}

TEST_F(HotkeySlots, F4RequestsCiraAndShutsF6Out) {
  // No CIRA prompt is shown: F4 is taken all the same.
  Start({.Flags = kOtherBits | kMeSetupConfirmed, .MebxCira = 0});
  EXPECT_EQ(Press(SCAN_F4), EFI_SUCCESS);
  EXPECT_EQ(Flags(), kOtherBits | kCiraRequested);
  EXPECT_EQ(Press(SCAN_F6), EFI_NOT_FOUND);
  EXPECT_EQ(Flags(), kOtherBits | kCiraRequested);
  EXPECT_EQ(Check->MeSetupCalls, 0u);
}

TEST_F(HotkeySlots, OtherKeysAndNoKeyAreRefusedWithoutUsingTheKeyUp) {
  Start();
  EFI_KEY_DATA Enter = Key(SCAN_NULL, u'\r');
  EXPECT_EQ(Mgmt().HandleHotkey(&Enter), EFI_NOT_FOUND);
  EXPECT_EQ(Press(SCAN_F5), EFI_NOT_FOUND);
  EXPECT_EQ(Mgmt().HandleHotkey(nullptr), EFI_NOT_FOUND);
  // Only the scan code counts: F4 with a character and a shift key is F4.
  EFI_KEY_DATA ShiftedF4 = {{SCAN_F4, u'x'}, {0x80000001, 0x40}};
  EXPECT_EQ(Mgmt().HandleHotkey(&ShiftedF4), EFI_SUCCESS);
}

TEST_F(HotkeySlots, WithoutAConfigBlockKeysAreTakenButNoFlagIsWritten) {
  Start({.ConfigBlock = false});
  EXPECT_EQ(Press(SCAN_F4), EFI_SUCCESS);
  EXPECT_EQ(Press(SCAN_F6), EFI_NOT_FOUND);
}

TEST_F(HotkeySlots, KeyTableAsTheKeyboardDriversReadIt) {
  Start();
  UINTN Count = 0;
  EFI_KEY_DATA *Keys = nullptr;
  ASSERT_EQ(Mgmt().GetHotkeys(&Count, &Keys), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Keys);
  // scan u16, char u16, shift u32, toggle u8 and its padding, twice.
  EXPECT_EQ(sim::Bytes(Bytes, Bytes + 24),
            (sim::Bytes{0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
                        0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}));
  FreePool(Keys);
  Sim.Pool().FailAllocation(Sim.Pool().Attempts() + 1);
  EXPECT_EQ(Mgmt().GetHotkeys(&Count, &Keys), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Keys, nullptr);
}

}  // namespace

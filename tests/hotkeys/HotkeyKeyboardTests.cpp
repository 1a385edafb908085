/** @file
  The hotkeys on real keyboards: the boot manager arms them through its
  hook record, every keyboard that arrives afterwards gets F4 and F6, and a
  press on it reaches the key handling; no keyboard gets them while the ME
  has boot options of its own.
**/
#include "HotkeyBoard.h"

namespace {

using HotkeyKeyboards = HotkeyBoard;

size_t KeyRegistrations(sim::Machine &M, const std::string &Scan) {
  size_t Count = 0;
  for (const sim::TraceEntry &Entry : M.Trace().Entries()) {
    if (Entry.Service == "Keyboard.RegisterKeyNotify" && Entry.Arguments.find("scan=" + Scan) != std::string::npos) {
      Count++;
    }
  }
  return Count;
}

TEST_F(HotkeyKeyboards, KeyboardArrivingAfterArmingGetsBothKeys) {
  Start({.Flags = kOtherBits});
  sim::Keyboard &Early = M.Add<sim::Keyboard>("early keyboard", 1);
  const uint64_t Lookups = M.Trace().Count("AsfService.GetBootOptions");
  EXPECT_NE(ArmThroughHookRecord(), nullptr);
  // Arming runs the registration once at once (it asks the ASF service).
  EXPECT_EQ(M.Trace().Count("AsfService.GetBootOptions"), Lookups + 1);
  // The keyboard already there when the hook ran is not one that arrived.
  EXPECT_EQ(Early.Input().Notifications(), 0u);

  sim::Keyboard &Late = M.Add<sim::Keyboard>("late keyboard", 2);
  EXPECT_EQ(Late.Input().Notifications(), 2u);
  EXPECT_EQ(KeyRegistrations(M, "0xE"), 1u);
  EXPECT_EQ(KeyRegistrations(M, "0x10"), 1u);
  EXPECT_TRUE(M.Leaks().empty());

  M.Run([&] { Late.Press(SCAN_F6); });
  EXPECT_EQ(Flags(), kOtherBits | kMeSetupConfirmed);
  // A second keyboard: registered as well, but the boot's one key is gone.
  sim::Keyboard &Third = M.Add<sim::Keyboard>("third keyboard", 3);
  EXPECT_EQ(Third.Input().Notifications(), 2u);
  M.Run([&] { Third.Press(SCAN_F4); });
  EXPECT_EQ(Flags(), kOtherBits | kMeSetupConfirmed);
}

// Keyboards that arrive while notifications wait (above TPL_CALLBACK, the
// level of the registration's event) are all taken by its one run.
TEST_F(HotkeyKeyboards, KeyboardsArrivingTogetherAreAllRegisteredAtTplCallback) {
  Start({.Flags = kOtherBits});
  M.Trace().Clear();
  ArmThroughHookRecord();
  std::vector<std::string> Events = M.Trace().ArgumentsOf("CreateEvent");
  ASSERT_EQ(Events.size(), 1u);
  EXPECT_NE(Events[0].find("tpl=8"), std::string::npos) << Events[0];
  sim::Keyboard *First = nullptr;
  sim::Keyboard *Second = nullptr;
  M.Run([&] {
    EFI_TPL Old = M.BootServices()->RaiseTPL(TPL_NOTIFY);
    First = &M.Add<sim::Keyboard>("first keyboard", 2);
    Second = &M.Add<sim::Keyboard>("second keyboard", 3);
    M.BootServices()->RestoreTPL(Old);
  });
  EXPECT_EQ(First->Input().Notifications(), 2u);
  EXPECT_EQ(Second->Input().Notifications(), 2u);
}

TEST_F(HotkeyKeyboards, NoKeyboardGetsThemWhileAsfBootOptionsArePresent) {
  Build({});
  Asf->RequestBootOptions();
  StartDriverExpectingSuccess();
  ArmThroughHookRecord();
  sim::Keyboard &Late = M.Add<sim::Keyboard>("late keyboard", 2);
  EXPECT_EQ(Late.Input().Notifications(), 0u);
}

TEST_F(HotkeyKeyboards, SerialOverLanKeepsTheKeysRegisteredButRefusesThem) {
  Build({.Flags = kOtherBits, .MebxSol = 1});
  Request->Answer(MeSlot::SOL_ALLOWED, true);
  StartDriverExpectingSuccess();
  ArmThroughHookRecord();
  sim::Keyboard &Late = M.Add<sim::Keyboard>("late keyboard", 2);
  EXPECT_EQ(Late.Input().Notifications(), 2u);
  M.Run([&] { Late.Press(SCAN_F6); });
  EXPECT_EQ(Flags(), kOtherBits);
}

TEST_F(HotkeyKeyboards, MeThatTakesNoPartRegistersNothing) {
  Start({.FirmwareKind = 3});
  ArmThroughHookRecord();
  sim::Keyboard &Late = M.Add<sim::Keyboard>("late keyboard", 2);
  EXPECT_EQ(Late.Input().Notifications(), 0u);
}

TEST_F(HotkeyKeyboards, KeyNotifyWithoutKeyDataIsRefused) {
  Start();
  EFI_STATUS Status = EFI_SUCCESS;
  M.Run([&] { Status = HotkeyNotify(nullptr); });
  EXPECT_EQ(Status, EFI_NOT_FOUND);
}

}  // namespace

/** @file
  The ME setup entry: confirmed at once when the ME's setup is ready, else
  when it becomes ready; the TPL drop that lets a pending notification run
  first; and the two menu item actions.
**/
#include "HotkeyBoard.h"

namespace {

using MeSetupEntry = HotkeyBoard;

TEST_F(MeSetupEntry, ConfirmedOnlyOnceTheMeSetupIsReady) {
  // An earlier confirmation and CIRA request are both withdrawn by the key.
  Start({.Flags = kOtherBits | kMeSetupConfirmed | kCiraRequested, .SetupReadyAtBoot = false});
  M.Trace().Clear();
  EXPECT_EQ(Press(SCAN_F6), EFI_SUCCESS);
  EXPECT_EQ(Flags(), kOtherBits);
  EXPECT_EQ(Check->MeSetupCalls, 0u);
  // The confirmation waits in a notification of TPL_CALLBACK.
  std::vector<std::string> Events = M.Trace().ArgumentsOf("CreateEvent");
  ASSERT_EQ(Events.size(), 1u);
  EXPECT_NE(Events[0].find("tpl=8"), std::string::npos) << Events[0];
  M.Run([&] { Ready->Arrive(M); });
  EXPECT_EQ(Check->MeSetupCalls, 1u);
  EXPECT_EQ(Flags(), kOtherBits | kMeSetupConfirmed);
}

TEST_F(MeSetupEntry, CheckThatDisagreesLeavesTheEntryUnconfirmed) {
  Build({.Flags = kOtherBits});
  Check->MeSetupAnswer = EFI_ACCESS_DENIED;
  StartDriverExpectingSuccess();
  EXPECT_EQ(Press(SCAN_F6), EFI_SUCCESS);
  EXPECT_EQ(Check->MeSetupCalls, 1u);
  EXPECT_EQ(Flags(), kOtherBits);
}

// What the setup-entry check answers is settled by a notification still
// queued at the key's TPL: the confirmation lets it run first.
struct Pending {
  static inline sim::SetupEntryCheckStandIn *Check = nullptr;
  static VOID EFIAPI Settle(EFI_EVENT, VOID *) { Check->MeSetupAnswer = EFI_SUCCESS; }
};

TEST_F(MeSetupEntry, TplDropLetsAPendingNotificationRunFirst) {
  Build({.Flags = kOtherBits});
  Check->MeSetupAnswer = EFI_NOT_READY;
  Pending::Check = Check;
  StartDriverExpectingSuccess();
  EFI_TPL After = 0;
  M.Run([&] {
    EFI_BOOT_SERVICES *BS = M.BootServices();
    // A key notification runs at TPL_CALLBACK, where the other driver's
    // notification waits.
    EFI_TPL Old = BS->RaiseTPL(TPL_CALLBACK);
    EFI_EVENT Event = nullptr;
    BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Pending::Settle, nullptr, &Event);
    BS->SignalEvent(Event);
    EXPECT_EQ(Press(SCAN_F6), EFI_SUCCESS);
    After = M.Events().CurrentTpl();
    BS->RestoreTPL(Old);
    BS->CloseEvent(Event);
  });
  EXPECT_EQ(Flags(), kOtherBits | kMeSetupConfirmed);
  EXPECT_EQ(After, TPL_CALLBACK);
}

TEST_F(MeSetupEntry, MenuLabelsAreInTheListRegisteredWithoutADeviceHandle) {
  Start();
  ASSERT_EQ(Hii->Lists().size(), 1u);
  const sim::HiiPackageList &List = *Hii->Lists()[0];
  EXPECT_EQ(sim::GuidText(List.Guid), "D77C900D-A1C7-41C5-B989-0C3D37FCA432");
  EXPECT_EQ(List.DriverHandle, nullptr);
  ASSERT_FALSE(List.StringPackages.empty());
  EXPECT_EQ(List.StringPackages[0].Strings.at(2), u"Start Intel\u00AE CIRA (F4)");
  EXPECT_EQ(List.StringPackages[0].Strings.at(3), u"ME Setup (F6)");
}

MENU_ITEM_ACTION MenuAction(sim::Machine &M, const EFI_GUID &Guid) {
  std::vector<EFI_HANDLE> Handles = M.Handles().Handles(&Guid);
  EXPECT_EQ(Handles.size(), 1u);
  if (Handles.size() != 1) return nullptr;
  const UINT8 *Record = static_cast<const UINT8 *>(M.Handles().Interface(Handles[0], Guid));
  MENU_ITEM_ACTION Action = nullptr;
  std::memcpy(&Action, Record + 16, sizeof(Action));
  return Action;
}

TEST_F(MeSetupEntry, MenuItemsRequestCiraAndTheMeSetup) {
  Start({.Flags = kOtherBits | kMeSetupConfirmed, .SetupReadyAtBoot = false});
  MENU_ITEM_ACTION Cira = MenuAction(M, gCiraMenuItemGuid);
  MENU_ITEM_ACTION MeSetup = MenuAction(M, gMeSetupMenuItemGuid);
  ASSERT_NE(Cira, nullptr);
  ASSERT_NE(MeSetup, nullptr);

  M.Run([&] { Cira(); });
  EXPECT_EQ(Flags(), kOtherBits | kCiraRequested);
  M.Run([&] { MeSetup(); });
  EXPECT_EQ(Flags(), kOtherBits);
  M.Run([&] { Ready->Arrive(M); });
  EXPECT_EQ(Flags(), kOtherBits | kMeSetupConfirmed);
  // Picked again: the confirmation is withdrawn until the setup is checked
  // anew (the ready protocol is there now, so at once).
  Check->MeSetupAnswer = EFI_NOT_READY;
  M.Run([&] { MeSetup(); });
  EXPECT_EQ(Flags(), kOtherBits);
  // The menu does not use up the boot's hotkey.
  EXPECT_EQ(Press(SCAN_F4), EFI_SUCCESS);
}

}  // namespace

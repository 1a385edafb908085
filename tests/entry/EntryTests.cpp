/** @file
  The driver's entry point: what it installs, in which order, under which
  conditions, and that every boot of every machine starts from a clean
  driver state.
**/
#include "support/ManagementEngineBoard.h"

#include "core/PlatformPcd.h"
#include "core/DriverState.h"
#include "me/MeInterfaces.h"
#include "sim/devices/BootPlatformStandIns.h"
#include "entry/ManageabilityEntry.h"
#include "entry/ManageabilityProtocolTable.h"
#include "sim/devices/HiiDatabase.h"

namespace {

using DriverEntry = ManagementEngineBoard;

// Every entry step that leaves a trace, on a board where each of them has
// something to do: the ASF record, the protocol on the image handle, the
// full-boot-path marker, the USB filter, the keyboard-lock PCD and, last,
// the watchdog-stop event (a signal event at TPL_CALLBACK).
TEST_F(DriverEntry, RunsItsStepsInOrderAndArmsTheWatchdogStopLast) {
  SetQuickBootCmos(true);
  AddMeBootRequest().Answer(MeSlot::SETUP, true).Answer(MeSlot::KEYBOARD_LOCK, true);
  AddAsfService().RequestBootOptions();
  M.Add<sim::UsbFilterRegistrationStandIn>();
  M.Add<sim::HiiDatabase>();
  M.Trace().Clear();
  StartDriverExpectingSuccess();
  // Each step with its key arguments; the event the notification is
  // registered for must be the one just created.
  std::vector<std::string> Steps;
  std::vector<std::string> Events;
  for (const sim::TraceEntry &Entry : M.Trace().Entries()) {
    if (Entry.Service != "AsfService.GetBootOptions" && Entry.Service != "UsbFilter.RegisterFilter" &&
        Entry.Service != "Pcd.SetBool" && Entry.Service != "CreateEvent" &&
        Entry.Service != "InstallMultipleProtocolInterfaces" && Entry.Service != "RegisterProtocolNotify" &&
        Entry.Service != "HiiDatabase.NewPackageList") {
      continue;
    }
    std::string Arguments = Entry.Arguments;
    size_t Event = Arguments.find("event#");
    if (Event != std::string::npos) {
      Events.push_back(Arguments.substr(Event));
      Arguments.erase(Arguments.find_last_not_of(" ->", Event - 1) + 1);
    }
    Steps.push_back(Entry.Service + (Arguments.empty() ? "" : " " + Arguments));
  }
  EXPECT_EQ(Steps, (std::vector<std::string>{
                       "AsfService.GetBootOptions",
                       "InstallMultipleProtocolInterfaces 919383DE-EBAC-4924-0194-5259E00D657A",
                       "InstallMultipleProtocolInterfaces 43B3C11F-2B67-4261-AE45-7B81D2310067",
                       "HiiDatabase.NewPackageList D77C900D-A1C7-41C5-B989-0C3D37FCA432",
                       "InstallMultipleProtocolInterfaces 86873C31-F144-411D-A088-F924A5E79EC8",
                       "InstallMultipleProtocolInterfaces 0A1697A9-D934-48A9-9C4D-B5B4D6BF7E46",
                       "UsbFilter.RegisterFilter",
                       "Pcd.SetBool 307=1",
                       "CreateEvent type=0x200 tpl=8",
                       "RegisterProtocolNotify 71202EEE-5F53-40D9-AB3D-9E0C26D96657",
                   }));
  ASSERT_EQ(Events.size(), 2u);
  EXPECT_EQ(Events[0], Events[1]);
  EXPECT_EQ(&Mgmt(), &gManageabilityProtocol);
}

TEST_F(DriverEntry, ReturnsSuccessOnABoardWithoutAnyMeDriver) {
  StartDriverExpectingSuccess();
  EXPECT_EQ(&Mgmt(), &gManageabilityProtocol);
  EXPECT_TRUE(M.Handles().Handles(&gFullBootPathMarkerGuid).empty());
  EXPECT_TRUE(M.Pcd().Sets().empty());
}

struct FullBootCase {
  const char *Name;
  bool QuickBootPath;
  unsigned MeSlot;  // the one ME query answered TRUE, 0 for none
  bool Marker;
};

class FullBootPathMarker : public ManagementEngineBoard, public ::testing::WithParamInterface<FullBootCase> {};

TEST_P(FullBootPathMarker, IsInstalledOnTheQuickPathWhenTheMeNeedsAFullBoot) {
  const FullBootCase &Case = GetParam();
  SetQuickBootCmos(Case.QuickBootPath);
  sim::MeBootRequestStandIn &Me = AddMeBootRequest();
  if (Case.MeSlot != 0) Me.Answer(Case.MeSlot, true);
  AddAsfService();
  StartDriverExpectingSuccess();
  std::vector<EFI_HANDLE> Markers = M.Handles().Handles(&gFullBootPathMarkerGuid);
  ASSERT_EQ(Markers.size(), Case.Marker ? 1u : 0u);
  if (Case.Marker) {
    EXPECT_NE(Markers[0], M.DriverImageHandle());
    EXPECT_EQ(M.Handles().Interface(Markers[0], gFullBootPathMarkerGuid), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullBootPathMarker,
    ::testing::Values(FullBootCase{"Setup", true, sim::MeBootRequestStandIn::SETUP, true},
                      FullBootCase{"Sol", true, sim::MeBootRequestStandIn::SOL_ALLOWED, true},
                      FullBootCase{"HotkeyInhibit", true, sim::MeBootRequestStandIn::HOTKEY_INHIBIT, true},
                      FullBootCase{"NothingRequested", true, 0, false},
                      FullBootCase{"OtherRequest", true, sim::MeBootRequestStandIn::PAUSE, false},
                      FullBootCase{"SetupOffTheQuickPath", false, sim::MeBootRequestStandIn::SETUP, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(DriverEntry, FullBootPathQuestionsAreAskedInOrderUntilOneSaysYes) {
  SetQuickBootCmos(true);
  sim::MeBootRequestStandIn &Me = AddMeBootRequest();
  Me.Answer(MeSlot::SOL_ALLOWED, true);
  AddAsfService();
  StartDriverExpectingSuccess();
  EXPECT_EQ(Me.Calls(MeSlot::SETUP), 1u);
  EXPECT_EQ(Me.Calls(MeSlot::SOL_ALLOWED), 1u);
  EXPECT_EQ(Me.Calls(MeSlot::HOTKEY_INHIBIT), 0u);
}

TEST_F(DriverEntry, KeyboardLockRequestSetsPcd307) {
  AddMeBootRequest().Answer(MeSlot::KEYBOARD_LOCK, true);
  StartDriverExpectingSuccess();
  ASSERT_EQ(M.Pcd().Sets().size(), 1u);
  EXPECT_EQ(M.Pcd().Sets()[0].Token, 307u);
  EXPECT_FALSE(M.Pcd().Sets()[0].Space.has_value());
  EXPECT_EQ(M.Pcd().Sets()[0].Value, 1u);
  EXPECT_TRUE(M.Pcd().GetBool(307));
}

TEST_F(DriverEntry, NoKeyboardLockNoPcdWrite) {
  AddMeBootRequest();
  StartDriverExpectingSuccess();
  EXPECT_TRUE(M.Pcd().Sets().empty());
}

// Watchdog allowed by HOB and config block, with an ME ready for messages.
class WatchdogStopTrigger : public ManagementEngineBoard {
 protected:
  WatchdogStopTrigger() {
    AddMeBootRequest();
    AddAsfService();
  }
  void InstallTrigger() {
    // At TPL_APPLICATION the notification runs at once.
    M.InstallProtocol(nullptr, gWatchdogStopTriggerGuid, nullptr);
  }
  sim::MeHostInterfaceStandIn &Heci = AddMeHostInterface();
};

TEST_F(WatchdogStopTrigger, EveryLaterInstallationStopsTheWatchdog) {
  AddManageabilityHob(0x06, 10, 10);
  AddConfigTable(MGMT_CONFIG_WATCHDOG_ALLOWED);
  StartDriverExpectingSuccess();
  EXPECT_TRUE(Heci.Sent.empty());
  InstallTrigger();
  InstallTrigger();
  ASSERT_EQ(Heci.Sent.size(), 2u);
  for (const sim::MeMessage &Message : Heci.Sent) {
    EXPECT_EQ(Message.Data, (sim::Bytes{0x02, 0x02, 0x14, 0x10}));
  }
}

TEST_F(WatchdogStopTrigger, SendsNothingWhileTheWatchdogIsNotEnabled) {
  AddManageabilityHob(0x06, 10, 10);
  AddConfigTable(0);
  StartDriverExpectingSuccess();
  InstallTrigger();
  EXPECT_TRUE(Heci.Sent.empty());
}

TEST_F(DriverEntry, EveryBootStartsFromTheStateAtLoad) {
  {
    sim::Machine First;
    First.Add<sim::MeBootRequestStandIn>();
    First.Add<sim::AsfServiceStandIn>().RequestBootOptions();
    First.Hobs().AddGuidHob(sim::kMeFirmwareInfoHobGuid, sim::MeFirmwareInfoHobData(0x200));
    First.Boot();
    ASSERT_TRUE(First.RunEntryPoint(ManageabilityEntryPoint).Returned);
    ASSERT_TRUE(gManageabilityProtocol.IsBootOptionsPresent());
    ASSERT_EQ(gDriverState.Me.MeFirmwareKind, 2);
    ASSERT_NE(GetPcdProtocol(), nullptr);
    sim::ExpectNoLeaks(First);
  }
  // A machine without the ME's drivers: nothing of the first may be left.
  StartDriverExpectingSuccess();
  EXPECT_FALSE(Mgmt().IsBootOptionsPresent());
  EXPECT_EQ(gDriverState.Me.MeBootRequest, nullptr);
  EXPECT_EQ(gDriverState.Me.MeFirmwareKind, ME_FIRMWARE_KIND_DEFAULT);
  EXPECT_EQ(GetPcdProtocol(), M.Pcd().Edk2Protocol());
}

EFI_STATUS EFIAPI RefuseRegistration(const EFI_GUID *, EFI_EVENT, VOID **) { return EFI_OUT_OF_RESOURCES; }

TEST_F(DriverEntry, StaysResidentWhenTheWatchdogStopCannotBeArmed) {
  // The firmware unloads an image whose entry point fails; the protocol
  // installed before would then point into freed memory.
  M.OnBoot([](sim::Machine &B) { B.BootServices()->RegisterProtocolNotify = RefuseRegistration; });
  StartDriverExpectingSuccess();
  EXPECT_EQ(&Mgmt(), &gManageabilityProtocol);
}

TEST_F(DriverEntry, AStepThatFailsDoesNotStopTheNextOnes) {
  // Something already sits under the protocol's GUID on the image handle,
  // so installing the table fails.
  static UINT8 Squatter;
  M.OnBoot([](sim::Machine &B) { B.InstallProtocol(B.DriverImageHandle(), gManageabilityProtocolGuid, &Squatter); });
  SetQuickBootCmos(true);
  AddMeBootRequest().Answer(MeSlot::SETUP, true).Answer(MeSlot::KEYBOARD_LOCK, true);
  AddAsfService();
  StartDriverExpectingSuccess();
  EXPECT_EQ(M.Handles().Interface(M.DriverImageHandle(), gManageabilityProtocolGuid), &Squatter);
  EXPECT_EQ(M.Handles().Handles(&gFullBootPathMarkerGuid).size(), 1u);
  EXPECT_TRUE(M.Pcd().GetBool(307));
  EXPECT_EQ(M.Trace().Count("RegisterProtocolNotify"), 1u);
}

}  // namespace

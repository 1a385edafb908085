/** @file
  The ASF watchdog messages to the management engine, byte for byte, and
  the conditions under which they are sent.
**/
#include "core/DriverState.h"
#include "support/ManagementEngineBoard.h"

namespace {

// A board whose HOB and config block allow the watchdog, with an ME in
// normal mode and a clean firmware status.
class AsfWatchdog : public ManagementEngineBoard {
 protected:
  // This runs before each test body, so the protocols and the config block are in place before the
  // driver starts. The HOB is left to StartWithTimeouts because its timeouts differ from test to
  // test.
  AsfWatchdog() {
    AddMeBootRequest();
    AddAsfService();
    AddConfigTable(MGMT_CONFIG_WATCHDOG_ALLOWED);
  }
  // Call this once per test, after any change to the Heci answers that the driver should meet from
  // its start. The default 0x06 sets HOB bits 1 and 2, both of which the watchdog needs.
  void StartWithTimeouts(UINT16 OsTimeout, UINT16 BiosTimeout, UINT8 HobFlags = 0x06) {
    AddManageabilityHob(HobFlags, OsTimeout, BiosTimeout);
    StartDriverExpectingSuccess();
  }
  // The initializer runs before the constructor body, so the host interface is added ahead of the
  // other devices. Tests set its answers through this reference and read the recorded messages
  // back from Sent.
  sim::MeHostInterfaceStandIn &Heci = AddMeHostInterface();
};

TEST_F(AsfWatchdog, BiosTimerStartMessage) {
  StartWithTimeouts(0x0258, 0x1234);
  EXPECT_TRUE(Mgmt().NotifyBootEvent(MGMT_EVENT_START_BIOS_WATCHDOG));
  // The fatal assertion ends the test here if nothing was sent, so Sent[0] is not read from an
  // empty list.
  ASSERT_EQ(Heci.Sent.size(), 1u);
  const sim::MeMessage &Message = Heci.Sent[0];
  // The BIOS timeout 0x1234 appears low byte first as 0x34, 0x12 at offsets 4 and 5. The two
  // timeouts differ, so taking the OS value by mistake would show.
  EXPECT_EQ(Message.Data, (sim::Bytes{0x02, 0x12, 0x13, 0x10, 0x34, 0x12, 0x23, 0x6F, 0x00, 0x00,
                                      0x10, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Message.InterfaceNumber, 0u);
  EXPECT_EQ(Message.HostAddress, 1);
  EXPECT_EQ(Message.ClientAddress, 2);
}

TEST_F(AsfWatchdog, OsTimerStartMessage) {
  StartWithTimeouts(0x0258, 0x1234);
  EXPECT_TRUE(Mgmt().NotifyBootEvent(MGMT_EVENT_START_OS_WATCHDOG));
  ASSERT_EQ(Heci.Sent.size(), 1u);
  // Here offsets 4 and 5 carry the OS timeout 0x0258 as 0x58, 0x02. Apart from the timeout, only
  // offsets 9 and 16 differ from the BIOS timer's message.
  EXPECT_EQ(Heci.Sent[0].Data, (sim::Bytes{0x02, 0x12, 0x13, 0x10, 0x58, 0x02, 0x23, 0x6F, 0x00, 0x48,
                                           0x10, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0x04, 0x00, 0x00, 0x00}));
}

TEST_F(AsfWatchdog, StopMessage) {
  StartWithTimeouts(0x0258, 0x1234);
  EXPECT_TRUE(Mgmt().NotifyBootEvent(MGMT_EVENT_STOP_WATCHDOG));
  ASSERT_EQ(Heci.Sent.size(), 1u);
  EXPECT_EQ(Heci.Sent[0].Data, (sim::Bytes{0x02, 0x02, 0x14, 0x10}));
  EXPECT_EQ(Heci.Sent[0].HostAddress, 1);
  EXPECT_EQ(Heci.Sent[0].ClientAddress, 2);
}

TEST_F(AsfWatchdog, ZeroTimeoutSendsNothingForThatTimerOnly) {
  // 0x0100 has a zero low byte, so a zero check that looked at that byte alone would wrongly drop
  // the OS timer.
  StartWithTimeouts(0x0100, 0);
  Mgmt().NotifyBootEvent(MGMT_EVENT_START_BIOS_WATCHDOG);
  EXPECT_TRUE(Heci.Sent.empty());
  Mgmt().NotifyBootEvent(MGMT_EVENT_START_OS_WATCHDOG);
  EXPECT_EQ(Heci.Sent.size(), 1u);
  // Stopping needs no timeout.
  Mgmt().NotifyBootEvent(MGMT_EVENT_STOP_WATCHDOG);
  EXPECT_EQ(Heci.Sent.size(), 2u);
}

TEST_F(AsfWatchdog, AFailedSendChangesNothing) {
  Heci.SendStatus = EFI_DEVICE_ERROR;
  StartWithTimeouts(1, 1);
  EXPECT_TRUE(Mgmt().NotifyBootEvent(MGMT_EVENT_START_BIOS_WATCHDOG));
  EXPECT_EQ(Heci.Sent.size(), 1u);
}

// Each of the two ME queries has a returned status and a value, so a row can make the query fail
// or make it answer something unwanted.
struct MeStateCase {
  const char *Name;
  EFI_STATUS ModeStatus;
  UINT32 Mode;
  EFI_STATUS FirmwareStatusStatus;
  UINT32 FirmwareStatus;
  bool Sent;
};

class WatchdogMeState : public AsfWatchdog, public ::testing::WithParamInterface<MeStateCase> {};

TEST_P(WatchdogMeState, StartAndStopNeedNormalModeAndOnlyBits7And8OfTheFirmwareStatus) {
  const MeStateCase &Case = GetParam();
  Heci.OperatingModeStatus = Case.ModeStatus;
  Heci.OperatingMode = Case.Mode;
  Heci.FirmwareStatusStatus = Case.FirmwareStatusStatus;
  Heci.FirmwareStatus = Case.FirmwareStatus;
  StartWithTimeouts(10, 10);
  Mgmt().NotifyBootEvent(MGMT_EVENT_START_BIOS_WATCHDOG);
  Mgmt().NotifyBootEvent(MGMT_EVENT_STOP_WATCHDOG);
  // One start and one stop were requested, so a check applied to only one of them would give a
  // count of 1 and fail in the blocked rows.
  EXPECT_EQ(Heci.Sent.size(), Case.Sent ? 2u : 0u);
}

// Bits 7 and 8 together are 0x180, and any bit outside that mask blocks sending: 0x180 & ~0x180 is
// 0, while 0x200 & ~0x180 is not. Bits 6 and 9 test both edges of the mask. The unreadable rows
// keep the value 0, which would pass, so the error status alone has to block them.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchdogMeState,
    ::testing::Values(MeStateCase{"Clean", EFI_SUCCESS, 0, EFI_SUCCESS, 0x000, true},
                      MeStateCase{"Bit7", EFI_SUCCESS, 0, EFI_SUCCESS, 0x080, true},
                      MeStateCase{"Bit8", EFI_SUCCESS, 0, EFI_SUCCESS, 0x100, true},
                      MeStateCase{"Bits7And8", EFI_SUCCESS, 0, EFI_SUCCESS, 0x180, true},
                      MeStateCase{"Bit0", EFI_SUCCESS, 0, EFI_SUCCESS, 0x001, false},
                      MeStateCase{"Bit6", EFI_SUCCESS, 0, EFI_SUCCESS, 0x040, false},
                      MeStateCase{"Bit9", EFI_SUCCESS, 0, EFI_SUCCESS, 0x200, false},
                      MeStateCase{"Bit31", EFI_SUCCESS, 0, EFI_SUCCESS, 0x80000000, false},
                      MeStateCase{"StatusUnreadable", EFI_SUCCESS, 0, EFI_DEVICE_ERROR, 0, false},
                      MeStateCase{"OtherMode", EFI_SUCCESS, 3, EFI_SUCCESS, 0, false},
                      MeStateCase{"ModeUnreadable", EFI_DEVICE_ERROR, 0, EFI_SUCCESS, 0, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

struct EnabledCase {
  const char *Name;
  bool Hob;
  UINT8 HobFlags;
  bool ConfigBlock;
  UINT32 ConfigFlags;
  bool Enabled;
};

// This does not build on AsfWatchdog, whose constructor always adds the config block and would
// make the NoConfigBlock row impossible.
class WatchdogEnabled : public ManagementEngineBoard, public ::testing::WithParamInterface<EnabledCase> {};

TEST_P(WatchdogEnabled, NeedsHobBits1And2AndConfigBit4) {
  const EnabledCase &Case = GetParam();
  sim::MeHostInterfaceStandIn &Heci = AddMeHostInterface();
  AddMeBootRequest();
  // Both timeouts are nonzero, so a missing message cannot be put down to the zero-timeout rule.
  if (Case.Hob) AddManageabilityHob(Case.HobFlags, 10, 10);
  if (Case.ConfigBlock) AddConfigTable(Case.ConfigFlags);
  StartDriverExpectingSuccess();
  for (UINTN Event : {MGMT_EVENT_START_BIOS_WATCHDOG, MGMT_EVENT_START_OS_WATCHDOG, MGMT_EVENT_STOP_WATCHDOG}) {
    // The event is reported as handled even in the rows where the watchdog is disabled; only the
    // count of sent messages tells the cases apart.
    EXPECT_TRUE(Mgmt().NotifyBootEvent(Event));
  }
  EXPECT_EQ(Heci.Sent.size(), Case.Enabled ? 3u : 0u);
}

// 0xFFFFFFEF is every bit except 0x10, so that row shows no other config bit can stand in for bit
// 4. The two single-bit HOB rows show that one of the pair is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchdogEnabled,
    ::testing::Values(EnabledCase{"AllowedEverywhere", true, 0x06, true, 0x10, true},
                      EnabledCase{"OtherBitsSet", true, 0xFF, true, 0xFFFFFFFF, true},
                      EnabledCase{"HobBit1Only", true, 0x02, true, 0x10, false},
                      EnabledCase{"HobBit2Only", true, 0x04, true, 0x10, false},
                      EnabledCase{"ConfigBit4Clear", true, 0x06, true, 0xFFFFFFEF, false},
                      EnabledCase{"NoHob", false, 0, true, 0x10, false},
                      EnabledCase{"NoConfigBlock", true, 0x06, false, 0, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(ManagementEngineBoard, WatchdogWithoutTheMeHostInterfaceSendsNothingAndDoesNotFail) {
  AddManageabilityHob(0x06, 10, 10);
  AddConfigTable(MGMT_CONFIG_WATCHDOG_ALLOWED);
  StartDriverExpectingSuccess();
  // The result stays true with no interface to send through, so callers cannot use it to learn
  // whether a message went out.
  EXPECT_TRUE(Mgmt().NotifyBootEvent(MGMT_EVENT_START_BIOS_WATCHDOG));
  EXPECT_TRUE(Mgmt().NotifyBootEvent(MGMT_EVENT_STOP_WATCHDOG));
}

// Every byte of the short HOB is 0x06, so the flags would read as allowing the watchdog wherever
// they lie in it.
TEST_F(ManagementEngineBoard, ManageabilityHobTooShortForItsFieldsCountsAsAbsent) {
  sim::MeHostInterfaceStandIn &Heci = AddMeHostInterface();
  // HOB lengths are multiples of 8: 32 bytes of data, the timeouts would lie past them.
  M.Hobs().AddGuidHob(sim::kManageabilityHobGuid, sim::Bytes(32, 0x06));
  AddConfigTable(MGMT_CONFIG_WATCHDOG_ALLOWED);
  StartDriverExpectingSuccess();
  Mgmt().NotifyBootEvent(MGMT_EVENT_START_BIOS_WATCHDOG);
  EXPECT_TRUE(Heci.Sent.empty());
}

}  // namespace

/** @file
  The console hooks on a booted driver: the board's console inputs put in
  or taken out of ConIn by the boot path, the console-ready notification
  they arm, the text mode chosen for the serial-over-LAN console, and the
  setup-entry query.
**/
#include <gtest/gtest.h>

#include "BoardPathBytes.h"
#include "entry/ManageabilityEntry.h"
#include "hooks/ConsoleHooks.h"
#include "hooks/MeQueryHooks.h"
#include "sim/MachineTest.h"
#include "sim/devices/MeDrivers.h"

namespace {

using namespace board_paths;

constexpr EFI_GUID kConsoleReadyGuid = {0x97D59F89, 0x7B5B, 0x477D, {0x9F, 0xC4, 0x72, 0xB3, 0x06, 0x5B, 0x5A, 0x51}};
constexpr EFI_GUID kTextConsoleGroup = {0xB441DF87, 0x8D94, 0x4811, {0x85, 0xF7, 0x0F, 0x9A, 0x7B, 0xF8, 0x9D, 0x2A}};
constexpr EFI_GUID kSolMarkerGuid = {0x1EB375B8, 0x384D, 0x4393, {0x80, 0x1B, 0xA4, 0x89, 0xFF, 0x92, 0xEC, 0x23}};
constexpr UINT32 NV_BS_RT = 7;

// A USB keyboard already in ConIn: PciRoot(0)/Pci(0x14,0x0).
const Bytes kUsbHost = Join({kPciRoot, Pci(0x14, 0x0), kEnd});
using console_test::List;

// A machine with the ME's drivers and the driver started.
class HookMachine {
 public:
  explicit HookMachine(sim::MachineOptions Options = {}) : M(std::move(Options)) {
    Me = &M.Add<sim::MeBootRequestStandIn>();
    M.Add<sim::AsfServiceStandIn>();
  }
  void Start() {
    M.Boot();
    ASSERT_TRUE(M.RunEntryPoint(ManageabilityEntryPoint).Returned);
    M.Trace().Clear();
  }
  std::optional<Bytes> ConIn() {
    auto Found = M.Variables().Find(u"ConIn", gEfiGlobalVariableGuid);
    return Found ? std::optional<Bytes>(Found->Data) : std::nullopt;
  }

  sim::Machine M;
  sim::MeBootRequestStandIn *Me = nullptr;
};

class ConsoleInputHook : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(sim::ExpectNoLeaks(Board.M)); }
  HookMachine Board;
};

TEST_F(ConsoleInputHook, OnTheQuickBootPathTakesTheSecondKeyboardOut) {
  Board.M.Cmos().Write(0x6B, 0x01);
  Board.M.Variables().Put(u"ConIn", gEfiGlobalVariableGuid, NV_BS_RT, List({Ps2Keyboard(1), kUsbHost}));
  Board.Start();
  SetupConsoleInputHook();
  EXPECT_EQ(Board.ConIn(), kUsbHost);
}

TEST_F(ConsoleInputHook, OtherwisePutsTheSecondKeyboardAndTheTouchPanelIn) {
  Board.M.Variables().Put(u"ConIn", gEfiGlobalVariableGuid, NV_BS_RT, kUsbHost);
  Board.Start();
  SetupConsoleInputHook();
  EXPECT_EQ(Board.ConIn(), List({kUsbHost, Ps2Keyboard(1), kTouchPanel}));
}

// The notification armed by each call runs when the platform's consoles
// are ready; two calls arm two.
TEST_F(ConsoleInputHook, ArmsOneConsoleReadyNotificationPerCall) {
  Board.Me->Answer(sim::MeBootRequestStandIn::SOL_ALLOWED, true);
  Board.Start();
  SetupConsoleInputHook();
  SetupConsoleInputHook();
  EXPECT_EQ(Board.ConIn(), List({Ps2Keyboard(1), kTouchPanel})) << "the second call finds both in place";
  EXPECT_EQ(Board.M.Handles().Handles(&kSolMarkerGuid).size(), 0u) << "nothing before the consoles are ready";
  // Each a signal event at TPL_CALLBACK, waiting for the consoles' protocol.
  std::vector<std::string> Created = Board.M.Trace().ArgumentsOf("CreateEvent");
  ASSERT_EQ(Created.size(), 2u);
  for (const std::string &Event : Created) {
    EXPECT_EQ(Event.rfind("type=0x200 tpl=8 ", 0), 0u) << Event;
  }
  for (const std::string &Registered : Board.M.Trace().ArgumentsOf("RegisterProtocolNotify")) {
    EXPECT_EQ(Registered.rfind("97D59F89-7B5B-477D-9FC4-72B3065B5A51 ", 0), 0u) << Registered;
  }

  EFI_HANDLE Handle = nullptr;
  Board.M.BootServices()->InstallProtocolInterface(&Handle, &kConsoleReadyGuid, EFI_NATIVE_INTERFACE, nullptr);
  EXPECT_EQ(Board.ConIn(), List({Ps2Keyboard(1), kTouchPanel, console_test::kSolTerminal}));
  EXPECT_EQ(Board.M.Handles().Handles(&kSolMarkerGuid).size(), 2u) << "each notification told the ME's console code";
}

struct ModeCase {
  const char *Name;
  std::vector<sim::TextMode> Modes;
  std::optional<UINTN> Set;  // the mode SetMode is called with; nullopt: no call
};

class TextConsoleHook : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TextConsoleHook, ChoosesTheSerialOverLanMode) {
  HookMachine Board({.TextModes = GetParam().Modes});
  Board.Me->Answer(sim::MeBootRequestStandIn::SOL_ALLOWED, true);
  Board.Start();
  ASSERT_TRUE(Board.M.Run(SetupTextConsoleHook).Returned);
  std::vector<std::string> Sets = Board.M.Trace().ArgumentsOf("ConOut.SetMode");
  if (GetParam().Set) {
    EXPECT_EQ(Sets, std::vector<std::string>{std::to_string(*GetParam().Set)});
    EXPECT_EQ(Board.M.ConOut().Mode().Mode, static_cast<INT32>(*GetParam().Set));
  } else {
    EXPECT_TRUE(Sets.empty());
  }
  EXPECT_TRUE(sim::ExpectNoLeaks(Board.M));
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, TextConsoleHook,
    ::testing::Values(ModeCase{"LastOther80ColumnMode", {{80, 25}, {80, 50}, {100, 31}}, 1},
                      ModeCase{"EightyByTwentyFour", {{80, 25}, {80, 50}, {80, 24}, {80, 43}}, 2},
                      ModeCase{"AnUnavailable80x24IsPassedOver", {{80, 25}, {80, 24, false}, {128, 40}}, std::nullopt},
                      ModeCase{"AlreadyCurrent", {{80, 24}, {80, 50}}, std::nullopt},
                      ModeCase{"No80ColumnMode", {{100, 31}, {128, 40}}, std::nullopt}),
    [](const auto &Info) { return std::string(Info.param.Name); });

VOID EFIAPI CountSignal(EFI_EVENT, VOID *Context) { ++*static_cast<unsigned *>(Context); }

// The group is signalled in every case; without serial-over-LAN the mode
// is left alone and never asked for.
TEST(TextConsoleHookWithoutSol, SignalsTheGroupAndLeavesTheMode) {
  HookMachine Board;
  Board.Start();
  unsigned Signals = 0;
  EFI_EVENT Listener = nullptr;
  Board.M.BootServices()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Signals, &kTextConsoleGroup,
                                        &Listener);
  size_t Open = Board.M.Events().OpenEvents();
  ASSERT_TRUE(Board.M.Run(SetupTextConsoleHook).Returned);
  EXPECT_EQ(Signals, 1u);
  // The hook's own member of the group notifies at TPL_NOTIFY.
  std::vector<std::string> Created = Board.M.Trace().ArgumentsOf("CreateEventEx");
  ASSERT_EQ(Created.size(), 2u);
  EXPECT_EQ(Created[1].rfind("type=0x200 tpl=16 group=B441DF87-8D94-4811-85F7-0F9A7BF89D2A ", 0), 0u) << Created[1];
  EXPECT_EQ(Board.M.Events().OpenEvents(), Open) << "the hook's own event is closed again";
  EXPECT_EQ(Board.M.Trace().Count("ConOut.QueryMode"), 0u);
  EXPECT_EQ(Board.M.Trace().Count("ConOut.SetMode"), 0u);
  EXPECT_TRUE(sim::ExpectNoLeaks(Board.M));
}

TEST(SetupEntryHook, AnswersWhatTheMeAsks) {
  for (bool Setup : {false, true}) {
    HookMachine Board;
    Board.Me->Answer(sim::MeBootRequestStandIn::SETUP, Setup);
    Board.Start();
    EXPECT_EQ(QuerySetupEntryHook(), Setup ? TRUE : FALSE);
    EXPECT_TRUE(sim::ExpectNoLeaks(Board.M));
  }
  sim::Machine Bare;
  Bare.Boot();
  InitializeFirmwareServices(Bare.DriverImageHandle(), Bare.SystemTable());
  EXPECT_EQ(QuerySetupEntryHook(), FALSE) << "no manageability protocol";
}

}  // namespace

/** @file
  The console-ready notification on a booted driver, with the management
  engine's drivers answering: the serial-over-LAN terminal joins ConIn,
  ConOut and ErrOut (after the ME's console code has been told) and leaves
  them on a later boot without it, and the keyboard lock empties ConIn.
**/
#include "support/ConsolePaths.h"
#include "console/ConsoleReady.h"
#include "entry/ManageabilityEntry.h"
#include "sim/MachineTest.h"
#include "sim/devices/MeDrivers.h"

namespace console_test {
namespace {

const std::string kSolMarker = "1EB375B8-384D-4393-801B-A489FF92EC23";
constexpr EFI_GUID kSolMarkerGuid = {0x1EB375B8, 0x384D, 0x4393, {0x80, 0x1B, 0xA4, 0x89, 0xFF, 0x92, 0xEC, 0x23}};

class ConsoleReady : public sim::MachineTest {
 protected:
  void SetUp() override {
    Me = &Sim.Add<sim::MeBootRequestStandIn>();
    Sim.Add<sim::AsfServiceStandIn>();
  }
  // A boot of the driver, then the console-ready notification.
  void BootWith(bool Sol, bool KeyboardLock) {
    Me->Answer(sim::MeBootRequestStandIn::SOL_ALLOWED, Sol);
    Me->Answer(sim::MeBootRequestStandIn::KEYBOARD_LOCK, KeyboardLock);
    Sim.Boot();
    ASSERT_TRUE(Sim.RunEntryPoint(ManageabilityEntryPoint).Returned);
    Sim.Trace().Clear();
    ASSERT_TRUE(Sim.Run([] { OnConsoleReady(nullptr, nullptr); }).Returned);
    // The next boot drops this one's pool: check it for leaks now.
    EXPECT_TRUE(sim::ExpectNoLeaks(Sim));
  }
  std::optional<Bytes> Console(const std::u16string &Name) {
    auto Found = Sim.Variables().Find(Name, gEfiGlobalVariableGuid);
    return Found ? std::optional<Bytes>(Found->Data) : std::nullopt;
  }
  void PutConsole(const std::u16string &Name, const Bytes &List) {
    Sim.Variables().Put(Name, gEfiGlobalVariableGuid, 7, List);
  }

  sim::MeBootRequestStandIn *Me = nullptr;
};

TEST_F(ConsoleReady, AddsTheSolTerminalThenTakesItOutOnTheNextBoot) {
  PutConsole(u"ConIn", kA);
  PutConsole(u"ConOut", List({kB, kSolTerminal}));
  BootWith(true, false);
  EXPECT_EQ(Console(u"ConIn"), List({kA, kSolTerminal}));
  EXPECT_EQ(Console(u"ConOut"), List({kB, kSolTerminal})) << "already there: unchanged";
  EXPECT_EQ(Console(u"ErrOut"), kSolTerminal);
  // The ME's console code hears of the terminal first, then ConIn, ConOut
  // and ErrOut are written in that order.
  std::vector<std::string> Order;
  for (const sim::TraceEntry &Entry : Sim.Trace().Entries()) {
    if (Entry.Service == "InstallMultipleProtocolInterfaces" && Entry.Arguments.find(kSolMarker) != std::string::npos) {
      Order.push_back("sol-marker");
    } else if (Entry.Service == "SetVariable" && Entry.Arguments.find("EfiGlobalVariable") != std::string::npos) {
      Order.push_back(Entry.Arguments.substr(0, Entry.Arguments.find(' ')));
    }
  }
  EXPECT_EQ(Order, (std::vector<std::string>{"sol-marker", "ConIn", "ConOut", "ErrOut"}));

  BootWith(false, false);
  EXPECT_EQ(Console(u"ConIn"), kA);
  EXPECT_EQ(Console(u"ConOut"), kB);
  EXPECT_EQ(Console(u"ErrOut"), std::nullopt);
  EXPECT_EQ(Sim.Handles().Handles(&kSolMarkerGuid).size(), 0u) << "no marker without the terminal";
}

TEST_F(ConsoleReady, LocksTheKeyboardAndLeavesOnlyTheRemoteTerminal) {
  PutConsole(u"ConIn", List({kA, kB}));
  BootWith(true, true);
  EXPECT_EQ(Console(u"ConIn"), kSolTerminal) << "emptied by the lock, then the terminal added";
  BootWith(false, false);
  EXPECT_EQ(Console(u"ConIn"), List({kA, kB}));
}

TEST(ConsoleReadyWithoutTheDriver, WritesNothing) {
  sim::Machine M;
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  OnConsoleReady(nullptr, nullptr);
  EXPECT_EQ(M.Trace().Count("SetVariable"), 0u);
  EXPECT_TRUE(sim::ExpectNoLeaks(M));
}

}  // namespace
}  // namespace console_test

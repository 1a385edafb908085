/** @file
  The console input lock across boots, swept with every operation failing
  in turn and with the power lost after every non-volatile write: the
  remote console locks the keyboard with the serial-over-LAN terminal for
  two boots and lets it go in the third. Whatever fails, the user's ConIn
  is in ConIn or in its backup, and once a boot without the lock has run
  it is back in ConIn.
**/
#include <algorithm>

#include "Sweep.h"
#include "console/ConsoleReady.h"
#include "sim/devices/MeDrivers.h"
#include "support/ConsolePaths.h"

namespace sweep {
namespace {

using console_test::kA;
using console_test::kB;

// The lock's namespace, as the platform's other drivers know it.
constexpr EFI_GUID kLockGuid = {0xD9AAF1E5, 0xCD14, 0x4312, {0x9C, 0xA4, 0x85, 0xC3, 0x0A, 0xDE, 0x43, 0xE8}};

// Whether the stored list holds every instance of the user's ConIn (A and
// B), wherever other instances stand.
bool HoldsUsersConsoles(sim::Machine &M, const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = M.Variables().Find(Name, Guid);
  if (!Found) {
    return false;
  }
  for (const sim::Bytes *Instance : {&kA, &kB}) {
    // The instance's nodes without its end node.
    auto Nodes = sim::Bytes(Instance->begin(), Instance->end() - 4);
    if (std::search(Found->Data.begin(), Found->Data.end(), Nodes.begin(), Nodes.end()) == Found->Data.end()) {
      return false;
    }
  }
  return true;
}

// A boot in which the consoles come up with the ME's answers as given.
BootStep ConsoleReadyBoot(sim::MeBootRequestStandIn *Me, bool Sol, bool KeyboardLock) {
  return [Me, Sol, KeyboardLock](sim::Machine &M) {
    Me->Answer(sim::MeBootRequestStandIn::SOL_ALLOWED, Sol);
    Me->Answer(sim::MeBootRequestStandIn::KEYBOARD_LOCK, KeyboardLock);
    StartDriver(M);
    M.Run([] { OnConsoleReady(nullptr, nullptr); });
  };
}

Scenario ConsoleLock() {
  // The stand-in of the boot after an interrupted run: no lock, no terminal.
  auto Me = std::make_shared<sim::MeBootRequestStandIn *>(nullptr);
  return {"console-lock",
          [Me](sim::Machine &M) {
            *Me = &M.Add<sim::MeBootRequestStandIn>();
            M.Add<sim::AsfServiceStandIn>();
            M.Variables().Put(u"ConIn", gEfiGlobalVariableGuid, 7, console_test::List({kA, kB}));
            return std::vector<BootStep>{ConsoleReadyBoot(*Me, true, true), ConsoleReadyBoot(*Me, false, true),
                                         ConsoleReadyBoot(*Me, false, false)};
          },
          [Me](sim::Machine &M) { ConsoleReadyBoot(*Me, false, false)(M); },
          [](sim::Machine &M, bool AfterNextBoot) {
            bool InConIn = HoldsUsersConsoles(M, u"ConIn", gEfiGlobalVariableGuid);
            if (AfterNextBoot) {
              Expect(InConIn, "the user's ConIn is not back after a boot without the lock");
              Expect(!M.Variables().Exists(u"ConInModify", kLockGuid), "the lock outlived a boot without it");
            } else {
              Expect(InConIn || HoldsUsersConsoles(M, u"ConInBackup", kLockGuid),
                     "the user's ConIn is neither in place nor backed up");
            }
          }};
}

TEST(ConsoleSweep, LockWithEveryOperationFailingInTurn) { RunFaultInjectionSweep(ConsoleLock()); }
TEST(ConsoleSweep, LockWithThePowerLostAfterEveryWrite) { RunPowerLossSweep(ConsoleLock()); }

}  // namespace
}  // namespace sweep

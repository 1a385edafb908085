/** @file
  The sweeps over the driver's multi-step scenarios: a scenario is a list
  of boots of one machine; the fault-injection sweep runs it once clean to
  count the operations that can fail, then once per operation with that one
  failing; the power-loss sweep cuts the power right after each
  non-volatile write of the clean run, then boots the machine on. After
  every run the store must still hold what the clean run kept.
**/
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bootmodel/BootEntry.h"
#include "sim/Machine.h"

namespace sweep {

// One boot of the scenario, on the machine as the boots before left it.
using BootStep = std::function<void(sim::Machine &)>;

struct Scenario {
  std::string Name;
  // Devices, stand-ins and stored variables, before the first boot. Returns
  // the steps, which may hold on to the stand-ins it made.
  std::function<std::vector<BootStep>(sim::Machine &)> Build;
  // The boot after an interrupted scenario: a boot of the machine as the
  // platform's boot manager runs it, with a refresh.
  BootStep NextBoot;
  // What the scenario's own runs must also leave, checked after every run
  // of both sweeps (AfterNextBoot: in the power-loss sweep, once the next
  // boot has run); it reports with Expect. May be empty.
  std::function<void(sim::Machine &Run, bool AfterNextBoot)> Check;
  // Options that the clean run stores on the way and that a run failing
  // earlier need not have (the option of a boot that then never took
  // place): not asked of every run. May be empty.
  std::function<bool(const sim::Bytes &Option)> MadeOnTheWay;
};

// A scenario's own check, made by a step (a status that reports success
// must come with its work done) or by Check: a test failure, and a finding
// of the run, when Holds is false. Returns Holds.
bool Expect(bool Holds, const std::string &What);

// What every run must leave: each option of the clean run's store (by its
// description and path, under whatever number) is there as a Boot#### or
// a "Boot%08x" backup; Secure Boot is not left off when the
// clean run ended with it on; every BootOrder number names an option.
// Returns the number of findings, each also reported as a test failure.
unsigned CheckStore(sim::Machine &Clean, sim::Machine &Run, bool OrderMustBeReadable,
                    const std::function<bool(const sim::Bytes &Option)> &MadeOnTheWay = {});

// At every boot, the boot manager's marker that the platform is on its
// full boot path (the refresh runs only then).
void InstallFullBootPathMarker(sim::Machine &M);
// A boot of the machine with the driver started.
void StartDriver(sim::Machine &M);
// A boot as the platform's boot manager runs it: the driver started, every
// controller connected, the boot options refreshed.
void BootAndRefresh(sim::Machine &M);
// Boots one option with the driver's BootOption, as the boot manager does:
// Fill makes the entry (on an error nothing is booted), and what the boot
// left in it is freed. *Status is its BootStatus, EFI_NOT_STARTED when
// nothing was booted or the boot ended the machine.
sim::RunResult BootOneOption(sim::Machine &M, const std::function<EFI_STATUS(BOOT_ENTRY *Entry)> &Fill,
                             EFI_STATUS *Status);

// Frees what the driver keeps for its life (the platform lists and the
// legacy list it has read), as a scenario's last boot ends: the leak check
// sees only what was left behind. Nothing when no boot is going on.
void ReleaseDriverLifeBlocks(sim::Machine &M);

// The fault-injection sweep of one scenario; prints its summary line.
void RunFaultInjectionSweep(const Scenario &S);
// The power-loss sweep of one scenario; prints its summary line.
void RunPowerLossSweep(const Scenario &S);

}  // namespace sweep

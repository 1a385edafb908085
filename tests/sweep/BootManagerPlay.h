/** @file
  The platform's boot manager as the remote-boot, boot-flow and
  special-command scenarios play it: a power-on that starts the machine
  again after each reset the driver makes, the connection of every
  controller (its own work, which no fault reaches), the refresh hook
  called from its record, and the witnesses the scenarios share (what a
  loader saw when it started, whether a run went undisturbed).
**/
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Sweep.h"
#include "sim/devices/BootManagerHooks.h"

namespace sweep {

// How one phase of a boot ended: the machine still on, reset by the
// driver (it starts again), or the power lost (the step ends).
enum class Phase { On, Reset, Off };

// The phase a run of driver code ended; a driver's reset must never leave
// Secure Boot off without the RestoreBootSettings mark that turns it on.
Phase Ended(sim::Machine &M, const sim::RunResult &Result);

// What the boot manager does in one boot once the driver's entry returned.
using BootBody = std::function<Phase(sim::Machine &)>;

// Powers the machine on and runs Body after the driver's entry; a driver's
// reset starts the machine again (BeforeBoot runs before each start).
void PowerOn(sim::Machine &M, const BootBody &Body, const std::function<void()> &BeforeBoot = {});

// Every controller connected, as the boot manager connects them.
void ConnectEverything(sim::Machine &M);

// The refresh hook from the boot manager's record, called; nullopt when
// the driver did not fill the record.
std::optional<sim::RunResult> CallRefreshHook(sim::Machine &M, const sim::BootManagerHooks &Hooks);

// A boot with a refresh (the boot after a scenario's remote boot), the
// driver's life blocks freed at its end.
Phase RefreshPhase(sim::Machine &M);

// Whether the run so far had no fault injected and no power cut: the
// scenario then does all it is there for.
bool Undisturbed(sim::Machine &M);

// A variable's first byte, when it is there.
std::optional<UINT8> FirstByteOf(sim::Machine &M, const std::u16string &Name, const EFI_GUID &Guid);

// What a loader saw when it started.
struct LoaderStart {
  std::string Loader;
  std::optional<UINT16> BootCurrent;
  size_t KbcWrites = 0;  // keyboard controller writes before it
  std::optional<UINT8> SecureBoot;
};

// Registers an image for Data whose starts are added to Starts; LoadImage
// answers LoadStatus (EFI_SECURITY_VIOLATION: a Secure Boot refusal).
void RegisterLoader(sim::Machine &M, const std::string &Name, const sim::Bytes &Data,
                    std::shared_ptr<std::vector<LoaderStart>> Starts, EFI_STATUS LoadStatus = EFI_SUCCESS);

// The name under which AddVendorDisk registers its loader.
inline const std::string kVendorLoader = "vendor loader";

// The fixed SATA disk at Pci(0x17,0) with a vendor's loader and its
// option, Boot0001 "Vendor OS", stored the way other firmware stores it;
// the loader's starts are added to Starts.
void AddVendorDisk(sim::Machine &M, const std::shared_ptr<std::vector<LoaderStart>> &Starts);

// A boot that started a loader with BootCurrent absent must have reported
// the failed write (BootCurrent's failure is reported, not fatal).
void ExpectBootCurrentOrItsReport(sim::Machine &M, const LoaderStart &Start);

}  // namespace sweep

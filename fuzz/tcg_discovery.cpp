// Fuzz target: arbitrary bytes as a drive's TCG Level 0 Discovery response,
// the first byte choosing how many of them the drive says it returned. The
// locked-drive cold reset must happen exactly when the response, read on
// its own terms here, reaches byte 68 with descriptor version 1 and both
// locking bits set; the verdict reads nothing the drive did not return.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "core/DriverGuids.h"
#include "recovery/LockedDriveReset.h"
#include "sim/devices/StorageSecurity.h"

namespace {

constexpr const char *TARGET = "tcg_discovery";

struct Setup {
  sim::Machine Machine;
  sim::SecurityDrive Drive;
};

Setup &Booted() {
  static Setup *S = [] {
    auto *Made = new Setup();
    Made->Machine.Boot();
    InitializeFirmwareServices(Made->Machine.DriverImageHandle(), Made->Machine.SystemTable());
    sim::InstallStorageSecurity(Made->Machine, Made->Machine.CreateHandle("drive"), Made->Drive);
    return Made;
  }();
  return *S;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Setup &S = Booted();
  if (Size == 0) {
    return 0;
  }
  S.Drive.Discovery.assign(Data + 1, Data + Size);
  if (Data[0] < S.Drive.Discovery.size()) {
    S.Drive.Discovery.resize(Data[0]);
  }
  const sim::Bytes &R = S.Drive.Discovery;
  bool Locked = R.size() >= 69 && (R[66] >> 4) == 1 && (R[68] & 3) == 3;
  sim::RunResult Result = S.Machine.Run([] { ColdResetForLockedDrive(); });
  FuzzCheck(TARGET, !Result.Failed, "simulator error");
  FuzzCheck(TARGET, Result.Reset.has_value() == Locked, "reset disagrees with the response");
  if (Result.Reset) {
    // The marker stays across the reset; take it away and start a new boot.
    S.Machine.Variables().Remove(u"F11ColdReset", gPlatformVendorGuid);
    S.Machine.Boot();
    InitializeFirmwareServices(S.Machine.DriverImageHandle(), S.Machine.SystemTable());
    sim::InstallStorageSecurity(S.Machine, S.Machine.CreateHandle("drive"), S.Drive);
  }
  FuzzCheckNoLeaks(TARGET, S.Machine);
  S.Machine.Trace().Clear();
  S.Drive.Received.clear();
  return 0;
}

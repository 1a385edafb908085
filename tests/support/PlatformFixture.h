/** @file
  A booted machine with the driver's service pointers taken from it, as the
  library start-up leaves them, for the facilities that call firmware.
**/
#pragma once

#include <vector>

#include "platform/Uefi.h"
#include "sim/MachineTest.h"

class PlatformTest : public sim::MachineTest {
 protected:
  void SetUp() override {
    Sim.Boot();
    InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
  }

  // The next driver allocation fails.
  void FailNextAllocation() { Sim.Pool().FailAllocation(Sim.Pool().Attempts() + 1); }

  static std::vector<UINT8> BytesOf(const VOID *Buffer, UINTN Size) {
    const auto *Bytes = static_cast<const UINT8 *>(Buffer);
    return std::vector<UINT8>(Bytes, Bytes + Size);
  }
};

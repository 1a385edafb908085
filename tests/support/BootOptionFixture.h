// A booted machine with an empty variable store, and the few helpers the
// boot option tests share: literal device paths, records built the way the
// driver builds them, and direct access to the variables.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bootmodel/BootEntry.h"
#include "bootmodel/BootOrder.h"
#include "bootmodel/PlatformBootOrderTable.h"
#include "sim/MachineTest.h"

// Gives the driver's service pointers the machine's tables, as the driver's
// start-up does.
inline void UseMachine(sim::Machine &Machine) {
  InitializeFirmwareServices(Machine.DriverImageHandle(), Machine.SystemTable());
}

class BootOptionFixture : public sim::BootedMachineTest {
 protected:
  void SetUp() override {
    BootedMachineTest::SetUp();
    UseMachine(Sim);
  }

  sim::VariableStore &Variables() { return Sim.Variables(); }

  void PutVariable(const std::u16string &Name, const EFI_GUID &Guid, const sim::Bytes &Data) {
    Variables().Put(Name, Guid, BOOT_VARIABLE_ATTRIBUTES, Data);
  }
  void PutGlobal(const std::u16string &Name, const sim::Bytes &Data) {
    PutVariable(Name, gEfiGlobalVariableGuid, Data);
  }
  // The stored bytes, empty when the variable is absent.
  sim::Bytes Global(const std::u16string &Name) { return Stored(Name, gEfiGlobalVariableGuid); }
  sim::Bytes Stored(const std::u16string &Name, const EFI_GUID &Guid) {
    auto Found = Variables().Find(Name, Guid);
    return Found ? Found->Data : sim::Bytes{};
  }

  // Makes the Nth allocation from now fail (0: none).
  void FailAllocation(uint64_t Number) { Sim.Pool().FailAllocation(Number); }
  uint64_t AllocationAttempts() { return Sim.Pool().Attempts(); }
};

inline sim::Bytes operator+(sim::Bytes First, const sim::Bytes &Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

// Pci(Device,Function) followed by the end node.
inline sim::Bytes PciPath(UINT8 Device, UINT8 Function) {
  return {0x01, 0x01, 0x06, 0x00, Function, Device, 0x7F, 0xFF, 0x04, 0x00};
}

inline const EFI_DEVICE_PATH_PROTOCOL *AsPath(const sim::Bytes &Path) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
}

inline sim::Bytes PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  return sim::Bytes(Bytes, Bytes + GetDevicePathSize(Path));
}

// A record made by InitializeBootEntry, with pool copies the caller frees.
inline BOOT_ENTRY MakeEntry(UINTN Number, INT32 Kind, UINT32 Attributes, const char16_t *Description,
                            const sim::Bytes &Path, const sim::Bytes &OptionalData = {}) {
  BOOT_ENTRY Entry;
  EFI_STATUS Status =
      InitializeBootEntry(&Entry, Number, Kind, Attributes, Description, AsPath(Path),
                          OptionalData.empty() ? nullptr : OptionalData.data(),
                          static_cast<UINT32>(OptionalData.size()), nullptr);
  EXPECT_EQ(Status, EFI_SUCCESS);
  return Entry;
}

/** @file
  Test fixture: a booted machine with the firmware's HII database, and the
  driver's HII protocol pointers taken from it as the library start-up
  takes them.
**/
#pragma once

#include <string>

#include "core/DriverState.h"
#include "platform/Uefi.h"
#include "sim/MachineTest.h"
#include "sim/devices/HiiDatabase.h"

class StringsTest : public sim::MachineTest {
 protected:
  void SetUp() override {
    Hii = &Sim.Add<sim::HiiDatabase>();
    Sim.Boot();
    InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
    LocateProtocol(&gDriverState.HiiString);
    LocateProtocol(&gDriverState.HiiDatabase);
  }
  void TearDown() override {
    gDriverState.HiiString = nullptr;
    gDriverState.HiiDatabase = nullptr;
    sim::MachineTest::TearDown();
  }

  // "PlatformLang" with exactly these bytes (no null added).
  void SetPlatformLang(const std::string &Bytes) {
    Sim.Variables().Put(u"PlatformLang", gEfiGlobalVariableGuid, 7, sim::Bytes(Bytes.begin(), Bytes.end()));
  }
  // Takes a pool string from the driver: its text, and the block freed.
  static std::u16string Take(CHAR16 *String) {
    if (String == nullptr) {
      return u"<null>";
    }
    std::u16string Text(reinterpret_cast<const char16_t *>(String));
    FreePool(String);
    return Text;
  }

  sim::HiiDatabase *Hii = nullptr;
};

/** @file
  Test fixture: a board whose management engine's drivers are added piece
  by piece (the ME boot-request protocol, the ASF service, the ME host
  interface, the platform configuration table, the ME's HOBs), booted with
  the driver's entry point run the way the DXE dispatcher runs it.
**/
#pragma once

#include <gtest/gtest.h>

#include "core/DriverState.h"
#include "core/ManageabilityProtocol.h"
#include "me/MeInterfaces.h"
#include "sim/MachineTest.h"
#include "sim/devices/MeDrivers.h"
#include "sim/devices/PciDevice.h"
#include "sim/devices/PlatformConfig.h"
#include "entry/ManageabilityEntry.h"

// A block of some other driver, ahead of the driver's own in the table.
inline constexpr EFI_GUID kOtherConfigBlockGuid = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// The pool leak check runs after every test (sim::MachineTest).
class ManagementEngineBoard : public sim::MachineTest {
 protected:
  using MeSlot = sim::MeBootRequestStandIn;

  sim::MeBootRequestStandIn &AddMeBootRequest() { return M.Add<sim::MeBootRequestStandIn>(); }
  sim::AsfServiceStandIn &AddAsfService() { return M.Add<sim::AsfServiceStandIn>(); }
  sim::MeHostInterfaceStandIn &AddMeHostInterface() { return M.Add<sim::MeHostInterfaceStandIn>(); }
  // A configuration table with another driver's block, then the driver's.
  sim::PlatformConfigStandIn &AddConfigTable(UINT32 Flags) {
    return M.Add<sim::PlatformConfigStandIn>(sim::ConfigTable(
        {sim::ConfigBlock(kOtherConfigBlockGuid, 0xFFFFFFFF, 48), sim::ConfigBlock(sim::kManageabilityConfigBlockGuid, Flags)}));
  }
  void AddManageabilityHob(UINT8 Flags, UINT16 OsTimeout, UINT16 BiosTimeout) {
    M.Hobs().AddGuidHob(sim::kManageabilityHobGuid, sim::ManageabilityHobData(Flags, OsTimeout, BiosTimeout));
  }
  void AddMeFirmwareKind(UINT8 Kind) {
    M.Hobs().AddGuidHob(sim::kMeFirmwareInfoHobGuid, sim::MeFirmwareInfoHobData(static_cast<UINT32>(Kind) << 8));
  }
  // The CMOS byte the platform sets when it may take its quick boot path.
  void SetQuickBootCmos(bool Quick) { M.Cmos().Write(0x6B, Quick ? 0x01 : 0x00); }

  // Boots the machine (again) and runs the driver's entry point.
  sim::RunResult StartDriver() {
    M.Boot();
    return M.RunEntryPoint(ManageabilityEntryPoint);
  }
  // Starts the driver and expects its entry point to return success.
  void StartDriverExpectingSuccess() {
    sim::RunResult Result = StartDriver();
    ASSERT_TRUE(Result.Returned) << "the entry point did not return";
    ASSERT_EQ(Result.Status, EFI_SUCCESS);
  }
  // The protocol as the boot manager finds it: on the driver's image handle.
  const MANAGEABILITY_PROTOCOL &Mgmt() {
    VOID *Interface = M.Handles().Interface(M.DriverImageHandle(), gManageabilityProtocolGuid);
    EXPECT_NE(Interface, nullptr) << "no manageability protocol on the image handle";
    return *static_cast<const MANAGEABILITY_PROTOCOL *>(Interface);
  }

  sim::Machine &M = Sim;
};

/** @file
  The platform identifier and setup-entry check stand-ins.
**/
#include "sim/devices/BoardDriverStandIns.h"

namespace sim {

// Publishes a copy kept by the machine, so changing Id after Install does not reach the installed
// interface.
void PlatformIdStandIn::Install(Machine &M) {
  // The interface points at the board's 32-bit identifier.
  Live_ = &M.Keep<UINT32>(Id);
  M.InstallProtocol(nullptr, kPlatformIdProtocolGuid, Live_);
}

void SetupEntryCheckStandIn::Install(Machine &M) {
  auto &Table = M.Keep<TABLE>();
  Table.ConfirmFirmwareSetup = ConfirmFirmwareSetup;
  Table.ConfirmMeSetup = ConfirmMeSetup;
  // The two slots take no interface pointer and find their object through Latest, so this object
  // is registered before the table is published. Installing another one redirects the calls to it.
  MakeLatest();
  M.InstallProtocol(nullptr, kSetupEntryCheckProtocolGuid, &Table);
}

EFI_STATUS EFIAPI SetupEntryCheckStandIn::ConfirmFirmwareSetup() {
  SetupEntryCheckStandIn &Self = Latest("SetupEntryCheck.ConfirmFirmwareSetup");
  Self.FirmwareSetupCalls++;
  Machine::Current().Record("SetupEntryCheck.ConfirmFirmwareSetup");
  // The answer is read at call time, so a test can change it after Install.
  return Self.FirmwareSetupAnswer;
}

EFI_STATUS EFIAPI SetupEntryCheckStandIn::ConfirmMeSetup() {
  SetupEntryCheckStandIn &Self = Latest("SetupEntryCheck.ConfirmMeSetup");
  Self.MeSetupCalls++;
  Machine::Current().Record("SetupEntryCheck.ConfirmMeSetup");
  return Self.MeSetupAnswer;
}

}  // namespace sim

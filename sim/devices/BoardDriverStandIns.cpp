/** @file
  The platform identifier and setup-entry check stand-ins.
**/
#include "BoardDriverStandIns.h"

namespace sim {

void PlatformIdStandIn::Install(Machine &M) {
  Live_ = &M.Keep<PLATFORM_ID_PROTOCOL>(PLATFORM_ID_PROTOCOL{Id});
  M.InstallProtocol(nullptr, gPlatformIdProtocolGuid, Live_);
}

void SetupEntryCheckStandIn::Install(Machine &M) {
  auto &Table = M.Keep<SETUP_ENTRY_CHECK_PROTOCOL>();
  Table.ConfirmFirmwareSetup = ConfirmFirmwareSetup;
  Table.ConfirmMeSetup = ConfirmMeSetup;
  MakeLatest();
  M.InstallProtocol(nullptr, gSetupEntryCheckProtocolGuid, &Table);
}

EFI_STATUS EFIAPI SetupEntryCheckStandIn::ConfirmFirmwareSetup() {
  SetupEntryCheckStandIn &Self = Latest("SetupEntryCheck.ConfirmFirmwareSetup");
  Self.FirmwareSetupCalls++;
  Machine::Current().Record("SetupEntryCheck.ConfirmFirmwareSetup");
  return Self.FirmwareSetupAnswer;
}

EFI_STATUS EFIAPI SetupEntryCheckStandIn::ConfirmMeSetup() {
  SetupEntryCheckStandIn &Self = Latest("SetupEntryCheck.ConfirmMeSetup");
  Self.MeSetupCalls++;
  Machine::Current().Record("SetupEntryCheck.ConfirmMeSetup");
  return Self.MeSetupAnswer;
}

}  // namespace sim

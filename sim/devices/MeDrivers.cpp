/** @file
  Stand-ins for the management engine's drivers.
**/
#include "MeDrivers.h"

namespace sim {

// ----- ME boot-request protocol -----

template <unsigned Slot>
EFI_STATUS EFIAPI MeBootRequestStandIn::Query(ME_BOOT_REQUEST_PROTOCOL *This, BOOLEAN *Answer) {
  MeBootRequestStandIn &Self = *reinterpret_cast<TABLE *>(This)->Owner;
  Self.Calls_[Slot]++;
  Machine::Current().Record("MeBootRequest.Query", std::to_string(Slot));
  if (EFI_ERROR(Self.Statuses_[Slot])) {
    return Self.Statuses_[Slot];
  }
  *Answer = Self.Answers_[Slot] ? TRUE : FALSE;
  return EFI_SUCCESS;
}

MeBootRequestStandIn::MeBootRequestStandIn() {
  Table_.Owner = this;
  ME_BOOT_REQUEST_PROTOCOL &P = Table_.Protocol;
  P.IsRemoteMediaRequested = Query<REMOTE_MEDIA>;
  P.IsSecureBootEnforced = Query<SECURE_BOOT_ENFORCED>;
  P.IsSetupRequested = Query<SETUP>;
  P.IsPauseRequested = Query<PAUSE>;
  P.IsHotkeyInhibitRequested = Query<HOTKEY_INHIBIT>;
  P.GetRequestFlag9 = Query<FLAG9>;
  P.IsKeyboardLockRequested = Query<KEYBOARD_LOCK>;
  P.IsSolAllowed = Query<SOL_ALLOWED>;
}

void MeBootRequestStandIn::Install(Machine &M) { M.InstallProtocol(nullptr, gMeBootRequestProtocolGuid, &Table_); }

MeBootRequestStandIn &MeBootRequestStandIn::Answer(unsigned Slot, bool Value) {
  Answers_.at(Slot) = Value;
  return *this;
}

MeBootRequestStandIn &MeBootRequestStandIn::Fail(unsigned Slot, EFI_STATUS Status) {
  Statuses_.at(Slot) = Status;
  return *this;
}

// ----- ASF boot options service -----

AsfServiceStandIn::AsfServiceStandIn() {
  Table_.Owner = this;
  Table_.Protocol.GetBootOptions = GetBootOptions;
}

void AsfServiceStandIn::Install(Machine &M) { M.InstallProtocol(nullptr, gAsfBootOptionsServiceGuid, &Table_); }

AsfServiceStandIn &AsfServiceStandIn::RequestBootOptions(UINT8 SpecialCommand, UINT16 BootOptions) {
  Record.SubCommand = ASF_BOOT_OPTIONS_PRESENT;
  Record.Version = 0x10;
  Record.SpecialCommand = SpecialCommand;
  Record.BootOptions = BootOptions;
  return *this;
}

EFI_STATUS EFIAPI AsfServiceStandIn::GetBootOptions(ASF_BOOT_OPTIONS_SERVICE *This, ASF_BOOT_OPTIONS **Record) {
  AsfServiceStandIn &Self = *reinterpret_cast<TABLE *>(This)->Owner;
  Self.Calls++;
  Machine::Current().Record("AsfService.GetBootOptions");
  if (EFI_ERROR(Self.Status)) {
    return Self.Status;
  }
  *Record = &Self.Record;
  return EFI_SUCCESS;
}

// ----- ME host interface -----

MeHostInterfaceStandIn::MeHostInterfaceStandIn() {
  Protocol_.SendMessage = SendMessage;
  Protocol_.GetFirmwareStatus = GetFirmwareStatus;
  Protocol_.GetOperatingMode = GetOperatingMode;
}

void MeHostInterfaceStandIn::Install(Machine &M) {
  MakeLatest();
  M.InstallProtocol(nullptr, gMeHostInterfaceProtocolGuid, &Protocol_);
}

EFI_STATUS EFIAPI MeHostInterfaceStandIn::SendMessage(UINT32 InterfaceNumber, UINT8 *Message, UINT32 Length,
                                                     UINT8 HostAddress, UINT8 ClientAddress) {
  MeHostInterfaceStandIn &Self = Latest("MeHostInterface.SendMessage");
  Machine::Current().Record("MeHostInterface.SendMessage", "length=" + std::to_string(Length));
  Self.Sent.push_back({InterfaceNumber, Bytes(Message, Message + Length), HostAddress, ClientAddress});
  return Self.SendStatus;
}

EFI_STATUS EFIAPI MeHostInterfaceStandIn::GetFirmwareStatus(UINT32 *Status) {
  MeHostInterfaceStandIn &Self = Latest("MeHostInterface.GetFirmwareStatus");
  Machine::Current().Record("MeHostInterface.GetFirmwareStatus");
  if (EFI_ERROR(Self.FirmwareStatusStatus)) {
    return Self.FirmwareStatusStatus;
  }
  *Status = Self.FirmwareStatus;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MeHostInterfaceStandIn::GetOperatingMode(UINT32 *Mode) {
  MeHostInterfaceStandIn &Self = Latest("MeHostInterface.GetOperatingMode");
  Self.OperatingModeCalls++;
  Machine::Current().Record("MeHostInterface.GetOperatingMode");
  if (EFI_ERROR(Self.OperatingModeStatus)) {
    return Self.OperatingModeStatus;
  }
  *Mode = Self.OperatingMode;
  return EFI_SUCCESS;
}

// ----- Boot-path state -----

BootPathStateStandIn::BootPathStateStandIn() { Protocol_.GetBootPathState = GetBootPathState; }

void BootPathStateStandIn::Install(Machine &M) {
  MakeLatest();
  M.InstallProtocol(nullptr, gBootPathStateProtocolGuid, &Protocol_);
}

EFI_STATUS EFIAPI BootPathStateStandIn::GetBootPathState(UINT32 *State) {
  BootPathStateStandIn &Self = Latest("BootPathState.GetBootPathState");
  Machine::Current().Record("BootPathState.GetBootPathState");
  if (EFI_ERROR(Self.Status)) {
    return Self.Status;
  }
  *State = Self.State;
  return EFI_SUCCESS;
}

}  // namespace sim

/** @file
  Stand-ins for the management engine's drivers.
**/
#include "sim/devices/MeDrivers.h"

namespace sim {

// ----- ME boot-request protocol -----

template <unsigned Slot>
EFI_STATUS EFIAPI MeBootRequestStandIn::Ask(VOID *This, BOOLEAN *Answer) {
  MeBootRequestStandIn &Self = *static_cast<TABLE *>(This)->Owner;
  // Counted before the status is looked at, so queries that fail are included.
  Self.Calls_[Slot]++;
  Machine::Current().Record("MeBootRequest.Query", std::to_string(Slot));
  if (EFI_ERROR(Self.Statuses_[Slot])) {
    return Self.Statuses_[Slot];
  }
  *Answer = Self.Answers_[Slot] ? TRUE : FALSE;
  return EFI_SUCCESS;
}

// Slot is a template argument because the caller passes only This and Answer. Each instantiation
// is a function of its own that knows its index, which is also how Ask finds its array entries.
template <unsigned Slot>
EFI_STATUS EFIAPI MeBootRequestStandIn::Unexpected(VOID *, BOOLEAN *) {
  Machine::Current().Fail("ME boot-request slot " + std::to_string(Slot) + " called: it is no query of the driver's");
  return EFI_UNSUPPORTED;
}

MeBootRequestStandIn::MeBootRequestStandIn() {
  // A raw pointer to this object, which also contains the table. A copy of the object would carry
  // a table that still leads to the original.
  Table_.Owner = this;
  // All thirteen slots get a function, so a call through a wrong index is reported by Unexpected
  // instead of jumping through a null pointer.
  Query *Slots = Table_.Slots;
  Slots[0] = Unexpected<0>;
  Slots[1] = Unexpected<1>;
  Slots[2] = Ask<REMOTE_MEDIA>;
  Slots[3] = Unexpected<3>;
  Slots[4] = Ask<SECURE_BOOT_ENFORCED>;
  Slots[5] = Unexpected<5>;
  Slots[6] = Ask<SETUP>;
  Slots[7] = Ask<PAUSE>;
  Slots[8] = Ask<HOTKEY_INHIBIT>;
  Slots[9] = Ask<FLAG9>;
  Slots[10] = Ask<KEYBOARD_LOCK>;
  Slots[11] = Unexpected<11>;
  Slots[12] = Ask<SOL_ALLOWED>;
}

void MeBootRequestStandIn::Install(Machine &M) { M.InstallProtocol(nullptr, kMeBootRequestProtocolGuid, &Table_); }

MeBootRequestStandIn &MeBootRequestStandIn::Answer(unsigned Slot, bool Value) {
  // A Slot of 13 or more makes at() throw. A value stored for an Unexpected slot, such as 3, is
  // accepted but never read.
  Answers_.at(Slot) = Value;
  return *this;
}

MeBootRequestStandIn &MeBootRequestStandIn::Fail(unsigned Slot, EFI_STATUS Status) {
  // Takes effect only for an error code. Storing EFI_SUCCESS lets the query answer again.
  Statuses_.at(Slot) = Status;
  return *this;
}

// ----- ASF boot options service -----

AsfServiceStandIn::AsfServiceStandIn() {
  Table_.Owner = this;
  // The three slots before this one stay null from the table's initializer.
  Table_.GetBootOptions = GetBootOptions;
}

void AsfServiceStandIn::Install(Machine &M) { M.InstallProtocol(nullptr, kAsfBootOptionsServiceGuid, &Table_); }

AsfServiceStandIn &AsfServiceStandIn::RequestBootOptions(UINT8 SpecialCommand, UINT16 BootOptions) {
  // Sets four fields and leaves the others as they were. Called without arguments, it also puts
  // SpecialCommand and BootOptions back to 0.
  Record.SubCommand = 0x16;
  Record.Version = 0x10;
  Record.SpecialCommand = SpecialCommand;
  Record.BootOptions = BootOptions;
  return *this;
}

EFI_STATUS EFIAPI AsfServiceStandIn::GetBootOptions(VOID *This, AsfBootOptionsRecord **Record) {
  AsfServiceStandIn &Self = *static_cast<TABLE *>(This)->Owner;
  Self.Calls++;
  Machine::Current().Record("AsfService.GetBootOptions");
  // On an error the caller's pointer is not written. Otherwise it receives the address of the
  // member record, so later changes to that record show through it.
  if (EFI_ERROR(Self.Status)) {
    return Self.Status;
  }
  *Record = &Self.Record;
  return EFI_SUCCESS;
}

// ----- ME host interface -----

MeHostInterfaceStandIn::MeHostInterfaceStandIn() {
  Table_.SendMessage = SendMessage;
  Table_.GetFirmwareStatus = GetFirmwareStatus;
  Table_.GetOperatingMode = GetOperatingMode;
}

void MeHostInterfaceStandIn::Install(Machine &M) {
  MakeLatest();
  M.InstallProtocol(nullptr, kMeHostInterfaceProtocolGuid, &Table_);
}

EFI_STATUS EFIAPI MeHostInterfaceStandIn::SendMessage(UINT32 InterfaceNumber, UINT8 *Message, UINT32 Length,
                                                     UINT8 HostAddress, UINT8 ClientAddress) {
  MeHostInterfaceStandIn &Self = Latest("MeHostInterface.SendMessage");
  Machine::Current().Record("MeHostInterface.SendMessage", "length=" + std::to_string(Length));
  // Copies the message, so the caller may reuse its buffer. The entry is kept even when SendStatus
  // is an error.
  Self.Sent.push_back({InterfaceNumber, Bytes(Message, Message + Length), HostAddress, ClientAddress});
  return Self.SendStatus;
}

EFI_STATUS EFIAPI MeHostInterfaceStandIn::GetFirmwareStatus(UINT32 *Status) {
  MeHostInterfaceStandIn &Self = Latest("MeHostInterface.GetFirmwareStatus");
  Machine::Current().Record("MeHostInterface.GetFirmwareStatus");
  // FirmwareStatusStatus is the call's return code; FirmwareStatus is the value handed out when
  // the call succeeds.
  if (EFI_ERROR(Self.FirmwareStatusStatus)) {
    return Self.FirmwareStatusStatus;
  }
  *Status = Self.FirmwareStatus;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MeHostInterfaceStandIn::GetOperatingMode(UINT32 *Mode) {
  MeHostInterfaceStandIn &Self = Latest("MeHostInterface.GetOperatingMode");
  // Counts failed calls as well as successful ones.
  Self.OperatingModeCalls++;
  Machine::Current().Record("MeHostInterface.GetOperatingMode");
  if (EFI_ERROR(Self.OperatingModeStatus)) {
    return Self.OperatingModeStatus;
  }
  *Mode = Self.OperatingMode;
  return EFI_SUCCESS;
}

// ----- Boot-path state -----

BootPathStateStandIn::BootPathStateStandIn() : Table_(GetBootPathState) {}

void BootPathStateStandIn::Install(Machine &M) {
  MakeLatest();
  // Table_ is itself the function pointer, so its address serves as a table with one slot.
  M.InstallProtocol(nullptr, kBootPathStateProtocolGuid, &Table_);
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

/** @file
  Stand-ins for the platform drivers that the boot flow calls.
**/
#include "sim/devices/BootPlatformStandIns.h"


namespace sim {

// ----- Message dialog -----

MessageDialogStandIn::MessageDialogStandIn() : Table_(Show) {}

void MessageDialogStandIn::Install(Machine &M) {
  // Show gets no interface pointer, so it finds its object through Latest; this call is the other
  // half of that.
  MakeLatest();
  M.InstallProtocol(nullptr, kMessageDialogProtocolGuid, &Table_);
}

// Reads keys until one matches and returns those read before it, leaving out the match itself. If
// Accepted is empty no key can match, so the loop has no normal way out.
std::vector<EFI_INPUT_KEY> MessageDialogStandIn::WaitForOneOf(const std::vector<EFI_INPUT_KEY> &Accepted) {
  Machine &M = Machine::Current();
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = M.SystemTable()->ConIn;
  std::vector<EFI_INPUT_KEY> Ignored;
  for (;;) {
    EFI_EVENT Event = ConIn->WaitForKey;
    UINTN Index = 0;
    M.BootServices()->WaitForEvent(1, &Event, &Index);
    EFI_INPUT_KEY Key{};
    // A failed read yields no key, so the loop waits again and adds nothing to Ignored.
    if (ConIn->ReadKeyStroke(ConIn, &Key) != EFI_SUCCESS) {
      continue;
    }
    for (const EFI_INPUT_KEY &Want : Accepted) {
      // Both fields have to match. Enter, for example, is scan code 0 with character 0x0D, and
      // printable keys also have scan code 0, so the scan code alone would accept any of them.
      if (Want.ScanCode == Key.ScanCode && Want.UnicodeChar == Key.UnicodeChar) {
        return Ignored;
      }
    }
    Ignored.push_back(Key);
  }
}

EFI_STATUS EFIAPI MessageDialogStandIn::Show(const CHAR16 *Title, CHAR16 **Lines, UINTN LineCount,
                                             EFI_INPUT_KEY *Keys, UINTN KeyCount, BOOLEAN Flag1, UINT64 Value,
                                             UINT64 *Output, BOOLEAN Flag2) {
  Machine::Current().Record("MessageDialog.Show", Utf8(WideString(Title)));
  DialogCall Call;
  Call.Title = WideString(Title);
  for (UINTN Index = 0; Lines != nullptr && Index < LineCount; Index++) {
    Call.Lines.push_back(WideString(Lines[Index]));
  }
  // Looks one element past the lines: with LineCount 3 it reads Lines[3], so a non-null array
  // needs that extra element.
  Call.LineArrayNullTerminated = Lines != nullptr && Lines[LineCount] == nullptr;
  Call.Keys.assign(Keys, Keys + KeyCount);
  Call.Flag1 = Flag1;
  Call.Value = Value;
  Call.Flag2 = Flag2;
  if (Output != nullptr) {
    *Output = 0;
  }
  MessageDialogStandIn &Self = Latest("MessageDialog.Show");
  if (Self.WaitForAcceptedKey) {
    // The accepted keys are the caller's own, taken from the copy made above.
    Call.KeysIgnored = WaitForOneOf(Call.Keys);
  }
  // Added only after the wait. If the wait ends in an exception, the trace shows the dialog but
  // Calls does not.
  Self.Calls.push_back(std::move(Call));
  return EFI_SUCCESS;
}

// ----- User interaction -----

UserInteractionStandIn::UserInteractionStandIn() {
  Table_.Begin = Begin;
  Table_.End = End;
}

void UserInteractionStandIn::Install(Machine &M) {
  MakeLatest();
  M.InstallProtocol(nullptr, kUserInteractionProtocolGuid, &Table_);
}

EFI_STATUS EFIAPI UserInteractionStandIn::Begin(const EFI_GUID *Caller) {
  Machine::Current().Record("UserInteraction.Begin");
  // The GUID is copied by value, so the entry stays valid after the caller's storage is gone.
  Latest("UserInteraction.Begin").Calls.emplace_back("Begin", *Caller);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UserInteractionStandIn::End(const EFI_GUID *Caller) {
  Machine::Current().Record("UserInteraction.End");
  Latest("UserInteraction.End").Calls.emplace_back("End", *Caller);
  return EFI_SUCCESS;
}

// ----- Boot setting -----

BootSettingStandIn::BootSettingStandIn() {
  Table_.GetSetting = GetSetting;
  Table_.SetSetting = SetSetting;
}

void BootSettingStandIn::Install(Machine &M) {
  MakeLatest();
  M.InstallProtocol(nullptr, kBootSettingProtocolGuid, &Table_);
}

EFI_STATUS EFIAPI BootSettingStandIn::GetSetting(UINT32 *Value) {
  BootSettingStandIn &Self = Latest("BootSetting.GetSetting");
  Machine::Current().Record("BootSetting.GetSetting", std::to_string(Self.Value));
  *Value = Self.Value;
  return EFI_SUCCESS;
}

// The new value comes in through a pointer, just as GetSetting's goes out. It replaces Value, so
// the next GetSetting returns it, and Written keeps repeats too: writing 1, 1, 2 leaves Value at 2
// and Written at 1, 1, 2.
EFI_STATUS EFIAPI BootSettingStandIn::SetSetting(UINT32 *Value) {
  BootSettingStandIn &Self = Latest("BootSetting.SetSetting");
  Machine::Current().Record("BootSetting.SetSetting", std::to_string(*Value));
  Self.Value = *Value;
  Self.Written.push_back(*Value);
  return EFI_SUCCESS;
}

// ----- Network boot preparation -----

NetworkBootPrepareStandIn::NetworkBootPrepareStandIn() : Table_(Prepare) {}

void NetworkBootPrepareStandIn::Install(Machine &M) {
  MakeLatest();
  M.InstallProtocol(nullptr, kNetworkBootPrepareProtocolGuid, &Table_);
}

EFI_STATUS EFIAPI NetworkBootPrepareStandIn::Prepare() {
  Machine::Current().Record("NetworkBootPrepare.Prepare");
  Latest("NetworkBootPrepare.Prepare").Calls++;
  return EFI_SUCCESS;
}

// ----- Boot-return notification -----

BootReturnNotifyStandIn::BootReturnNotifyStandIn() {
  // Notify does receive the interface pointer, so it reaches its object through this field and
  // needs no MakeLatest.
  Table_.Owner = this;
  Table_.Notify = Notify;
}

void BootReturnNotifyStandIn::Install(Machine &M) { M.InstallProtocol(nullptr, kBootReturnNotifyProtocolGuid, &Table_); }

EFI_STATUS EFIAPI BootReturnNotifyStandIn::Notify(VOID *This, UINTN A1, UINTN A2, UINTN A3, UINTN A4, UINTN A5) {
  Machine::Current().Record("BootReturnNotify.Notify");
  auto *Table = static_cast<TABLE *>(This);
  Table->Owner->Calls.push_back({This == &Table->Owner->Table_, {A1, A2, A3, A4, A5}});
  return EFI_SUCCESS;
}

// ----- USB filter registration -----

UsbFilterRegistrationStandIn::UsbFilterRegistrationStandIn() { Table_.RegisterFilter = RegisterFilter; }

void UsbFilterRegistrationStandIn::Install(Machine &M) {
  MakeLatest();
  M.InstallProtocol(nullptr, kUsbFilterRegistrationProtocolGuid, &Table_);
}

EFI_STATUS EFIAPI UsbFilterRegistrationStandIn::RegisterFilter(UsbDeviceFilter Filter) {
  Machine::Current().Record("UsbFilter.RegisterFilter");
  Latest("UsbFilter.RegisterFilter").Registered.push_back(Filter);
  return EFI_SUCCESS;
}

// Calls the filter directly and returns its answer as a bool. Without an InterfaceClass the filter
// gets a null descriptor, and the class byte of 0 in the local array is never seen.
bool UsbFilterRegistrationStandIn::Offer(std::optional<UINT8> InterfaceClass, UINTN Port, bool NullContext,
                                         bool NullContext2) {
  // Calling back() on an empty vector is undefined, so a missing registration is reported as an
  // error first.
  if (Registered.empty()) {
    throw SimulationError("a USB device offered with no filter registered");
  }
  // A USB interface descriptor: length, type 4, number, alternate, endpoints,
  // class, subclass, protocol, string index.
  UINT8 Descriptor[9] = {9, 4, 0, 0, 2, InterfaceClass.value_or(0), 6, 0x50, 0};
  // These locals only supply non-null addresses. They end with this call, so a filter must not
  // keep them.
  UINT8 Context = 0, Context2 = 0;
  // Only the latest registration is asked: after two RegisterFilter calls the first filter has no
  // say.
  return Registered.back()(NullContext ? nullptr : &Context, InterfaceClass ? Descriptor : nullptr,
                           NullContext2 ? nullptr : &Context2, Port) != FALSE;
}


// ----- Memory-type statistics -----

void MemoryTypeUse::Install(Machine &M) {
  // A configuration table entry holds just a pointer, so the bytes are kept with the machine
  // instead of in a local that would end with Install.
  Bytes &Table = M.Keep<Bytes>(MemoryTypeBytes(Entries_));
  M.AddConfigurationTable(kMemoryTypeInformationGuid, Table.data());
}

// Each entry becomes eight bytes, low byte first. Type 4 with 0x120 pages gives 04 00 00 00 20 01
// 00 00, and the end entry adds eight more. No entries and WithEnd false give an empty result.
Bytes MemoryTypeBytes(const std::vector<MemoryTypePages> &Entries, bool WithEnd) {
  Bytes Data;
  auto Put32 = [&Data](UINT32 Value) {
    for (int Shift = 0; Shift < 32; Shift += 8) {
      Data.push_back(static_cast<UINT8>(Value >> Shift));
    }
  };
  for (const MemoryTypePages &Entry : Entries) {
    Put32(Entry.Type);
    Put32(Entry.Pages);
  }
  // A reader that walks the array until type 15 relies on this entry to stop.
  if (WithEnd) {
    Put32(15);  // EfiMaxMemoryType
    Put32(0);
  }
  return Data;
}

}  // namespace sim

/** @file
  A keyboard with its own text input protocols.
**/
#include "sim/devices/Keyboard.h"

namespace sim {

Keyboard::Keyboard(std::string Name, UINT8 Port)
    : Name_(std::move(Name)),
      Path_(path::Build({path::PciRoot(0), path::PciNode(0x14, 0), {MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, 0, Port, 0}})) {}

void Keyboard::Install(Machine &M) {
  Machine_ = &M;
  // Kept so that Input() can tell whether Input_ and Handle_ belong to the boot now running.
  Boot_ = M.BootNumber();
  Input_ = &M.Keep<TextInput>(M, "Keyboard");
  Handle_ = M.AddDevicePathHandle(Path_, Name_);
  M.InstallProtocol(Handle_, gEfiSimpleTextInProtocolGuid, Input_->Protocol());
  M.InstallProtocol(Handle_, gEfiSimpleTextInputExProtocolGuid, Input_->ProtocolEx());
}

TextInput &Keyboard::Input() {
  // The boot number differs when the machine has rebooted without installing this keyboard again;
  // Input_ and Handle_ would then be an earlier boot's.
  if (Machine_ == nullptr || !Machine_->Booted() || Machine_->BootNumber() != Boot_) {
    throw SimulationError("keyboard " + Name_ + " is not installed in the current boot");
  }
  return *Input_;
}

EFI_HANDLE Keyboard::Handle() {
  // Called only for its check, which throws before an outdated handle can be returned.
  Input();
  return Handle_;
}

void Keyboard::Press(const EFI_KEY_DATA &Key) {
  // Input() must run first: its check also covers the use of Machine_ below, which is null until
  // Install.
  Input().Press(Key);
  Machine_->ConIn().Press(Key);
}

void Keyboard::Press(UINT16 ScanCode, CHAR16 Unicode, UINT32 ShiftState) {
  Input().Press(ScanCode, Unicode, ShiftState);
  Machine_->ConIn().Press(ScanCode, Unicode, ShiftState);
}

}  // namespace sim

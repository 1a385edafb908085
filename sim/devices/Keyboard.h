/** @file
  A keyboard: at every boot a handle with its device path and its own
  Simple Text Input and Simple Text Input Ex protocols. A key pressed on it
  reaches the keyboard's protocols (its key notifications, its queue) and
  the console splitter behind the system table's ConIn, which keeps its own
  copy, as a console splitter aggregates every keyboard. Adding a keyboard
  to a booted machine installs it at once, so protocol notifications for
  Simple Text Input Ex see it arrive.
**/
#pragma once

#include <string>

#include "sim/Machine.h"

namespace sim {

class Keyboard : public Device {
 public:
  // A USB keyboard on port Port of the controller at PciRoot(0)/Pci(0x14,0).
  explicit Keyboard(std::string Name = "USB keyboard", UINT8 Port = 1);
  void Install(Machine &M) override;

  void Press(UINT16 ScanCode, CHAR16 Unicode = 0, UINT32 ShiftState = 0);
  void Press(const EFI_KEY_DATA &Key);
  // The keyboard's input in the current boot (a simulator error if it was
  // not installed in it).
  TextInput &Input();
  EFI_HANDLE Handle();
  Bytes DevicePath() const { return Path_; }

 private:
  std::string Name_;
  Bytes Path_;
  Machine *Machine_ = nullptr;
  unsigned Boot_ = 0;
  TextInput *Input_ = nullptr;
  EFI_HANDLE Handle_ = nullptr;
};

}  // namespace sim

/** @file
  This board's device paths written out byte for byte, as the boot manager
  and the console variables hold them.
**/
#pragma once

#include <initializer_list>

#include "sim/Common.h"

namespace board_paths {

using sim::Bytes;

// PciRoot(0x0), the first node of every PCI path below.
inline const Bytes kPciRoot = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00};
inline const Bytes kEnd = {0x7F, 0xFF, 0x04, 0x00};

inline Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

inline Bytes Pci(uint8_t Device, uint8_t Function) { return {0x01, 0x01, 0x06, 0x00, Function, Device}; }

// PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,Uid): a PS/2 keyboard.
inline Bytes Ps2Keyboard(uint8_t Uid) {
  return Join({kPciRoot, Pci(0x1F, 0x0), {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x03, Uid, 0x00, 0x00, 0x00}, kEnd});
}

// The ATML2952 touch panel behind the I2C controller INT33C2.
inline const Bytes kTouchPanel = {
    // Expanded ACPI: HID 0, UID 1, CID 0, "INT33C2", "", "INT33C2".
    0x02, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    'I', 'N', 'T', '3', '3', 'C', '2', 0x00, 0x00, 'I', 'N', 'T', '3', '3', 'C', '2', 0x00,
    // Expanded ACPI: HID 0, UID 0, CID PNP0C50, "ATML2952", "", "".
    0x02, 0x02, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x41, 0x50, 0x0C,
    'A', 'T', 'M', 'L', '2', '9', '5', '2', 0x00, 0x00, 0x00,
    0x7F, 0xFF, 0x04, 0x00};

}  // namespace board_paths

/** @file
  Legacy option ROM images as a card or a firmware volume carries them,
  laid out by their literal offsets: 55 AA at 0, the PCI data structure's
  offset at 0x18, and in that structure "PCIR", the vendor and device IDs
  (4, 6), the device-list offset (8), the revision (0x0C) and the code type
  (0x14); the device list follows wherever its offset says.
**/
#pragma once

#include <vector>

#include "sim/Common.h"

namespace rom_test {

using sim::Bytes;

struct RomSpec {
  UINT16 Vendor = 0x8086;
  UINT16 Device = 0x1234;
  UINT8 Revision = 3;
  UINT8 CodeType = 0;
  UINT16 PcirOffset = 0x1C;
  std::vector<UINT16> DeviceList;  // written after the structure, 0 added
  bool ListTerminated = true;
  size_t Size = 0x200;
};

inline void Put16(Bytes &Image, size_t At, UINT16 Value) {
  if (At + 2 <= Image.size()) {
    Image[At] = static_cast<uint8_t>(Value);
    Image[At + 1] = static_cast<uint8_t>(Value >> 8);
  }
}

inline Bytes OptionRom(const RomSpec &Spec) {
  Bytes Image(Spec.Size, 0);
  Put16(Image, 0, 0xAA55);
  Put16(Image, 0x18, Spec.PcirOffset);
  size_t P = Spec.PcirOffset;
  const char Signature[] = "PCIR";
  for (size_t I = 0; I < 4 && P + I < Image.size(); I++) {
    Image[P + I] = static_cast<uint8_t>(Signature[I]);
  }
  Put16(Image, P + 4, Spec.Vendor);
  Put16(Image, P + 6, Spec.Device);
  Put16(Image, P + 8, Spec.DeviceList.empty() ? 0 : 0x18);
  if (P + 0x0C < Image.size()) Image[P + 0x0C] = Spec.Revision;
  if (P + 0x14 < Image.size()) Image[P + 0x14] = Spec.CodeType;
  size_t At = P + 0x18;
  for (UINT16 Id : Spec.DeviceList) {
    Put16(Image, At, Id);
    At += 2;
  }
  if (Spec.ListTerminated) {
    Put16(Image, At, 0);
  } else {
    // The list runs to the image's end: fill the rest with other IDs.
    for (; At + 2 <= Image.size(); At += 2) {
      Put16(Image, At, 0xEEEE);
    }
  }
  return Image;
}

}  // namespace rom_test

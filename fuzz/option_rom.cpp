// Fuzz target: arbitrary bytes as a legacy option ROM image, tested for a
// fit against a PCI device. The test reads only within the image (the
// sanitizers see the input's exact size), and an image it accepts starts
// with 0xAA55 and carries the device's vendor ID in its PCI data structure.
#include "FuzzSupport.h"
#include "hooks/LegacyRomHooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  constexpr UINT16 Vendor = 0x8086;
  constexpr UINT16 Device = 0x1234;
  if (!OptionRomFits(Data, Size, Vendor, Device)) {
    return 0;
  }
  FuzzCheck("option_rom", Size >= 0x1A && Data[0] == 0x55 && Data[1] == 0xAA, "an image without 55 AA fits");
  size_t Pcir = Data[0x18] | (Data[0x19] << 8);
  FuzzCheck("option_rom", Pcir + 0x18 <= Size, "an image whose data structure runs past it fits");
  FuzzCheck("option_rom", (Data[Pcir + 4] | (Data[Pcir + 5] << 8)) == Vendor, "an image for another vendor fits");
  FuzzCheck("option_rom", Data[Pcir + 0x14] == 0, "an image that is not x86 code fits");
  return 0;
}

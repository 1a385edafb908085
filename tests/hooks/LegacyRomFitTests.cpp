/** @file
  The legacy option ROM fit test: an image fits a PCI device by its own IDs
  or, from revision 3, by its device list, only as x86 code, and an image
  whose data structure or list does not lie within its size fits nothing.
**/
#include <gtest/gtest.h>

#include "OptionRomImage.h"
#include "hooks/LegacyRomHooks.h"

namespace {

using namespace rom_test;

struct FitCase {
  const char *Name;
  RomSpec Rom;
  UINT16 Vendor, Device;  // the PCI device
  bool Fits;
  size_t GivenSize = 0;   // bytes handed to the test when not the image's size
};

class OptionRomFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(OptionRomFit, Decides) {
  const FitCase &Case = GetParam();
  Bytes Image = OptionRom(Case.Rom);
  size_t Size = Case.GivenSize != 0 ? Case.GivenSize : Image.size();
  ASSERT_LE(Size, Image.size());
  // The image is copied to exactly its size, so that a read past it is
  // caught by the sanitizers.
  std::vector<uint8_t> Exact(Image.begin(), Image.begin() + static_cast<ptrdiff_t>(Size));
  EXPECT_EQ(OptionRomFits(Exact.data(), Exact.size(), Case.Vendor, Case.Device), Case.Fits ? TRUE : FALSE);
}

INSTANTIATE_TEST_SUITE_P(
    Images, OptionRomFit,
    ::testing::Values(
        FitCase{"OwnDeviceId", {}, 0x8086, 0x1234, true},
        FitCase{"OtherDeviceNoList", {}, 0x8086, 0x5678, false},
        FitCase{"WrongVendor", {}, 0x10EC, 0x1234, false},
        FitCase{"CodeType1", {.CodeType = 1}, 0x8086, 0x1234, false},
        FitCase{"InTheDeviceList", {.DeviceList = {0x1111, 0x5678}}, 0x8086, 0x5678, true},
        FitCase{"NotInTheDeviceList", {.DeviceList = {0x1111, 0x2222}}, 0x8086, 0x5678, false},
        FitCase{"Revision2IgnoresItsList", {.Revision = 2, .DeviceList = {0x5678}}, 0x8086, 0x5678, false},
        FitCase{"Revision2OwnId", {.Revision = 2, .DeviceList = {0x5678}}, 0x8086, 0x1234, true},
        // A list offset of 0 is no list, not a list at the structure's
        // start (whose third word is the vendor ID).
        FitCase{"ListOffsetZeroIsNoList", {}, 0x8086, 0x8086, false},
        FitCase{"ListWithoutTerminator", {.DeviceList = {0x5678}, .ListTerminated = false}, 0x8086, 0x5678, false},
        FitCase{"ListCutByTheSize", {.DeviceList = {0x1111, 0x5678}}, 0x8086, 0x5678, false, 0x1C + 0x18 + 2},
        FitCase{"StructurePastTheSize", {.PcirOffset = 0x1F0}, 0x8086, 0x1234, false},
        FitCase{"StructureOffsetPastTheImage", {.PcirOffset = 0x400}, 0x8086, 0x1234, false},
        FitCase{"TooShortForTheStructurePointer", {.Size = 0x1A}, 0x8086, 0x1234, false, 0x19}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(OptionRomFitSignature, NeedsAA55) {
  Bytes Image = OptionRom({});
  Image[0] = 0x00;
  EXPECT_EQ(OptionRomFits(Image.data(), Image.size(), 0x8086, 0x1234), FALSE);
  EXPECT_EQ(OptionRomFits(nullptr, 0, 0x8086, 0x1234), FALSE);
}

}  // namespace

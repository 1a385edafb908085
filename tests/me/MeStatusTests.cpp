/** @file
  The platform's quick boot path, the ME's readiness with its firmware
  kind, and the PCH class read from the LPC bridge.
**/
#include "support/ManagementEngineBoard.h"

#include <cstdio>

#include "me/MeStatus.h"
#include "core/DriverState.h"

namespace {

struct QuickBootCase {
  const char *Name;
  bool FullBootMarker;
  UINT8 CmosByte;
  bool BootPathProtocol;
  EFI_STATUS BootPathStatus;
  UINT32 BootPathState;
  bool Expected;
};

class QuickBootPath : public ManagementEngineBoard, public ::testing::WithParamInterface<QuickBootCase> {};

TEST_P(QuickBootPath, Decision) {
  const QuickBootCase &Case = GetParam();
  M.Cmos().Write(0x6B, Case.CmosByte);
  // In rows without the protocol, BootPathStatus and BootPathState go unused, so the CMOS byte and
  // the marker alone settle the answer.
  if (Case.BootPathProtocol) {
    sim::BootPathStateStandIn &BootPath = M.Add<sim::BootPathStateStandIn>();
    BootPath.Status = Case.BootPathStatus;
    BootPath.State = Case.BootPathState;
  }
  StartDriverExpectingSuccess();
  // The marker appears only after the driver has started, so the decision has to look for it when
  // asked; a lookup done once at the entry would miss it.
  if (Case.FullBootMarker) {
    M.InstallProtocol(nullptr, gFullBootPathMarkerGuid, nullptr);
  }
  EXPECT_EQ(IsQuickBootPath(), Case.Expected);
}

// The rows fix an order of precedence. The marker forces a full boot, and a clear CMOS bit 0 does
// too, even when the protocol reports state 1. With the bit set, a protocol that answers
// successfully decides, and only state 1 means quick: 0 and 5 do not. If the protocol fails, its
// state is ignored and the CMOS bit stands, hence true for EFI_DEVICE_ERROR with state 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickBootPath,
    ::testing::Values(QuickBootCase{"CmosBitNoProtocol", false, 0x01, false, EFI_SUCCESS, 0, true},
                      QuickBootCase{"CmosBitClearOthersSet", false, 0xFE, false, EFI_SUCCESS, 0, false},
                      QuickBootCase{"MarkerInstalled", true, 0x01, false, EFI_SUCCESS, 0, false},
                      QuickBootCase{"ProtocolSaysQuick", false, 0x01, true, EFI_SUCCESS, 1, true},
                      QuickBootCase{"ProtocolSaysFull", false, 0x01, true, EFI_SUCCESS, 0, false},
                      QuickBootCase{"ProtocolSaysOther", false, 0x01, true, EFI_SUCCESS, 5, false},
                      QuickBootCase{"ProtocolFails", false, 0x01, true, EFI_DEVICE_ERROR, 0, true},
                      QuickBootCase{"ProtocolIgnoredWithoutCmosBit", false, 0x00, true, EFI_SUCCESS, 1, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(ManagementEngineBoard, QuickBootPathSelectsCmosIndex6BOfTheUpperBank) {
  SetQuickBootCmos(true);
  StartDriverExpectingSuccess();
  // Port accesses made during driver start are already in the log, so the checks count from here.
  const size_t Before = M.Hardware().PortLog().size();
  EXPECT_TRUE(IsQuickBootPath());
  const auto &Log = M.Hardware().PortLog();
  // Exactly two accesses are allowed: the index written to 0x72, then a read from 0x73. The
  // tuple's last element is true for a write.
  ASSERT_EQ(Log.size(), Before + 2);
  EXPECT_EQ(Log[Before], std::make_tuple(UINT16{0x72}, UINT8{0x6B}, true));
  EXPECT_EQ(std::get<0>(Log[Before + 1]), 0x73);
  EXPECT_FALSE(std::get<2>(Log[Before + 1]));
}

struct MeReadyCase {
  const char *Name;
  bool HostInterface;
  EFI_STATUS ModeStatus;
  UINT32 Mode;
  std::optional<UINT8> FirmwareKind;  // no HOB when empty
  bool Expected;
};

class MeReady : public ManagementEngineBoard, public ::testing::WithParamInterface<MeReadyCase> {};

TEST_P(MeReady, Decision) {
  const MeReadyCase &Case = GetParam();
  // Without the host interface the row's mode and status have nowhere to go and are not used.
  if (Case.HostInterface) {
    sim::MeHostInterfaceStandIn &Heci = AddMeHostInterface();
    Heci.OperatingModeStatus = Case.ModeStatus;
    Heci.OperatingMode = Case.Mode;
  }
  // The kind is in the driver's state as soon as the start returns, as the FirmwareKind test
  // shows, so the HOB must exist before it.
  if (Case.FirmwareKind) {
    AddMeFirmwareKind(*Case.FirmwareKind);
  }
  StartDriverExpectingSuccess();
  EXPECT_EQ(IsMeReady(), Case.Expected);
}

// The first two rows are ready; each later row breaks one condition. The mode must be read
// successfully and be 0, and the kind must not be 3. A missing HOB fails in the same way as kind
// 3.
INSTANTIATE_TEST_SUITE_P(Cases, MeReady,
                         ::testing::Values(MeReadyCase{"NormalMode", true, EFI_SUCCESS, 0, 2, true},
                                           MeReadyCase{"NormalModeKind0", true, EFI_SUCCESS, 0, 0, true},
                                           MeReadyCase{"NoHostInterface", false, EFI_SUCCESS, 0, 2, false},
                                           MeReadyCase{"NoFirmwareKindHob", true, EFI_SUCCESS, 0, std::nullopt, false},
                                           MeReadyCase{"FirmwareKind3", true, EFI_SUCCESS, 0, 3, false},
                                           MeReadyCase{"OtherMode", true, EFI_SUCCESS, 4, 2, false},
                                           MeReadyCase{"ModeUnreadable", true, EFI_DEVICE_ERROR, 0, 2, false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

struct FirmwareKindCase {
  const char *Name;
  std::optional<sim::Bytes> HobData;
  UINT8 Expected;
};

class FirmwareKind : public ManagementEngineBoard, public ::testing::WithParamInterface<FirmwareKindCase> {};

TEST_P(FirmwareKind, IsBits8To11OfTheWordAtOffset28) {
  if (GetParam().HobData) {
    M.Hobs().AddGuidHob(sim::kMeFirmwareInfoHobGuid, *GetParam().HobData);
  }
  StartDriverExpectingSuccess();
  EXPECT_EQ(gDriverState.Me.MeFirmwareKind, GetParam().Expected);
}

// Worked through for 0xFFFFF5FF: shifted right by 8 it ends in 0xF5, and the low four bits give 5.
// The short HOB ends at byte 24, before offset 28, so it must give the same 3 as no HOB.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareKind,
    ::testing::Values(FirmwareKindCase{"Kind2", sim::MeFirmwareInfoHobData(0x00000200), 2},
                      FirmwareKindCase{"OtherBitsIgnored", sim::MeFirmwareInfoHobData(0xFFFFF5FF), 5},
                      FirmwareKindCase{"Kind15", sim::MeFirmwareInfoHobData(0x00000F00), 15},
                      FirmwareKindCase{"NoHob", std::nullopt, 3},
                      // A HOB too short to hold the word is not read past its end.
                      FirmwareKindCase{"ShortHob", sim::Bytes(24, 0x55), 3}),
    [](const auto &Info) { return std::string(Info.param.Name); });

struct PchCase {
  UINT16 DeviceId;
  UINT8 Class;
};

class PchClass : public ManagementEngineBoard, public ::testing::WithParamInterface<PchCase> {};

TEST_P(PchClass, ByLpcBridgeDeviceId) {
  M.Add<sim::PciDevice>(sim::LpcBridgeFunction(GetParam().DeviceId));
  StartDriverExpectingSuccess();
  EXPECT_EQ(GetPchClass(), GetParam().Class);
}

// Every range edge, and the IDs just outside.
INSTANTIATE_TEST_SUITE_P(
    Ids, PchClass,
    ::testing::Values(PchCase{0xA140, 3}, PchCase{0xA141, 1}, PchCase{0xA14B, 1}, PchCase{0xA14C, 3},
                      PchCase{0xA14D, 1}, PchCase{0xA14E, 1}, PchCase{0xA14F, 3}, PchCase{0xA150, 1},
                      PchCase{0xA154, 1}, PchCase{0xA155, 3}, PchCase{0xA156, 1}, PchCase{0xA157, 3},
                      PchCase{0xA2BF, 3}, PchCase{0xA2C0, 1}, PchCase{0xA2C1, 1}, PchCase{0xA2C2, 3},
                      PchCase{0xA2C3, 1}, PchCase{0xA2C9, 1}, PchCase{0xA2CA, 3}, PchCase{0xA2CD, 3},
                      PchCase{0xA2CE, 1}, PchCase{0xA2D4, 1}, PchCase{0xA2D5, 3}, PchCase{0x9D40, 3},
                      PchCase{0x9D41, 2}, PchCase{0x9D43, 2}, PchCase{0x9D44, 3}, PchCase{0x9D45, 3},
                      PchCase{0x9D46, 2}, PchCase{0x9D47, 3}, PchCase{0x9D48, 2}, PchCase{0x9D4A, 3},
                      PchCase{0x9D4B, 2}, PchCase{0x9D4C, 3}, PchCase{0x9D4E, 2}, PchCase{0x9D4F, 3},
                      PchCase{0x9D50, 2}, PchCase{0x9D53, 2}, PchCase{0x9D54, 3}, PchCase{0x9D56, 2},
                      PchCase{0x9D57, 3}, PchCase{0x9D58, 2}, PchCase{0x9D59, 3}, PchCase{0x0000, 3}),
    [](const auto &Info) {
      // GoogleTest needs unique alphanumeric names, which the device ID provides. "Id", four hex
      // digits and the terminator take 7 of the 16 bytes.
      char Name[16];
      std::snprintf(Name, sizeof(Name), "Id%04X", Info.param.DeviceId);
      return std::string(Name);
    });

TEST_F(ManagementEngineBoard, PchClass3IsReadAgainAtEveryCallAKnownClassIsKept) {
  M.Add<sim::PciDevice>(sim::LpcBridgeFunction(0x1234));
  StartDriverExpectingSuccess();
  EXPECT_EQ(GetPchClass(), 3);
  // Offset 2 in PCI configuration space is the device ID, here of bus 0, device 31, function 0.
  // Class 3 was not kept, so the new ID takes effect.
  M.Pci().SetConfig16(0, 31, 0, 2, 0x9D4E);
  EXPECT_EQ(GetPchClass(), 2);
  // 0xA145 lies between 0xA141 and 0xA14B, a class 1 range, so a fresh read would give 1. The
  // answer stays 2 because a known class is kept.
  M.Pci().SetConfig16(0, 31, 0, 2, 0xA145);
  EXPECT_EQ(GetPchClass(), 2);
}

TEST_F(ManagementEngineBoard, PchClassWithoutAnLpcBridgeIs3) {
  StartDriverExpectingSuccess();
  EXPECT_EQ(GetPchClass(), 3);
}

}  // namespace

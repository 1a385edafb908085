/** @file
  Quick boot path, ME readiness and PCH class.
**/
#include "core/DriverState.h"
#include "me/MeStatus.h"


// CMOS upper bank: index port, data port, and the byte whose bit 0 says the
// last boot went well enough for the quick path.
static constexpr UINT16 CMOS_BANK2_INDEX_PORT = 0x72;
static constexpr UINT16 CMOS_BANK2_DATA_PORT = 0x73;
static constexpr UINT8 CMOS_QUICK_BOOT_INDEX = 0x6B;
static constexpr UINT32 BOOT_PATH_STATE_QUICK = 1;
static constexpr UINT32 BOOT_PATH_STATE_UNKNOWN = 5;
static constexpr UINT32 ME_OPERATING_MODE_NORMAL = 0;
static constexpr UINT32 ME_OPERATING_MODE_UNKNOWN = 3;

static BOOLEAN IsFullBootPathMarked() {
  VOID *Marker = nullptr;
  return !EFI_ERROR(gBS->LocateProtocol(&gFullBootPathMarkerGuid, nullptr, &Marker));
}

BOOLEAN IsQuickBootPath() {
  if (IsFullBootPathMarked()) {
    return FALSE;
  }
  IoWrite8(CMOS_BANK2_INDEX_PORT, CMOS_QUICK_BOOT_INDEX);
  if ((IoRead8(CMOS_BANK2_DATA_PORT) & 0x1) == 0) {
    return FALSE;
  }
  BOOT_PATH_STATE_PROTOCOL *BootPath = nullptr;
  if (EFI_ERROR(LocateProtocol(&BootPath))) {
    return TRUE;
  }
  UINT32 State = BOOT_PATH_STATE_UNKNOWN;
  if (EFI_ERROR(BootPath->GetBootPathState(&State))) {
    return TRUE;
  }
  return State == BOOT_PATH_STATE_QUICK;
}

VOID ClearQuickBootFlag() {
  IoWrite8(CMOS_BANK2_INDEX_PORT, CMOS_QUICK_BOOT_INDEX);
  UINT8 Value = IoRead8(CMOS_BANK2_DATA_PORT);
  IoWrite8(CMOS_BANK2_INDEX_PORT, CMOS_QUICK_BOOT_INDEX);
  IoWrite8(CMOS_BANK2_DATA_PORT, static_cast<UINT8>(Value & ~0x1));
}

BOOLEAN IsMeReady() {
  ME_HOST_INTERFACE_PROTOCOL *Heci = nullptr;
  if (EFI_ERROR(LocateProtocol(&Heci))) {
    return FALSE;
  }
  UINT32 Mode = ME_OPERATING_MODE_UNKNOWN;
  Heci->GetOperatingMode(&Mode);
  if (gDriverState.Me.MeFirmwareKind == ME_FIRMWARE_KIND_DEFAULT) {
    return FALSE;
  }
  return Mode == ME_OPERATING_MODE_NORMAL;
}

struct DEVICE_ID_RANGE {
  UINT16 First;
  UINT16 Last;
  UINT8 Class;
};

// LPC bridge device IDs of the two PCH generations the driver knows.
static constexpr DEVICE_ID_RANGE kPchDeviceIds[] = {
    {0xA141, 0xA14B, 1}, {0xA14D, 0xA14E, 1}, {0xA150, 0xA154, 1}, {0xA156, 0xA156, 1},
    {0xA2C0, 0xA2C1, 1}, {0xA2C3, 0xA2C9, 1}, {0xA2CE, 0xA2D4, 1},
    {0x9D41, 0x9D43, 2}, {0x9D46, 0x9D46, 2}, {0x9D48, 0x9D48, 2}, {0x9D4B, 0x9D4B, 2},
    {0x9D4E, 0x9D4E, 2}, {0x9D50, 0x9D53, 2}, {0x9D56, 0x9D56, 2}, {0x9D58, 0x9D58, 2},
};

static UINT8 ClassifyLpcDeviceId(UINT16 DeviceId) {
  for (const DEVICE_ID_RANGE &Range : kPchDeviceIds) {
    if (DeviceId >= Range.First && DeviceId <= Range.Last) {
      return Range.Class;
    }
  }
  return PCH_CLASS_UNKNOWN;
}

UINT8 GetPchClass() {
  if (gDriverState.Me.PchClass != PCH_CLASS_UNKNOWN) {
    return gDriverState.Me.PchClass;
  }
  // The LPC bridge is bus 0, device 31, function 0; its device ID is at 2.
  UINT16 DeviceId = PciExpressRead16(PciExpressAddress(0, 31, 0, 2));
  gDriverState.Me.PchClass = ClassifyLpcDeviceId(DeviceId);
  return gDriverState.Me.PchClass;
}

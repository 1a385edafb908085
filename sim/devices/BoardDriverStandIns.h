/** @file
  Stand-ins for two drivers of the board that the boot option code asks:
  the platform identifier driver (its interface points at the board's
  32-bit identifier) and the setup-entry check (slot 0 confirms a firmware
  setup entry, slot 5 an ME setup entry). Each records its calls.
**/
#pragma once

#include "sim/Machine.h"
#include "sim/devices/LatestInstalled.h"

namespace sim {

constexpr EFI_GUID kPlatformIdProtocolGuid = {
    0x544FA3A0, 0x47E0, 0x48F9, {0x8B, 0x70, 0xCC, 0x52, 0x73, 0x88, 0xDC, 0x17}};
constexpr EFI_GUID kSetupEntryCheckProtocolGuid = {
    0xA930F125, 0xC24E, 0x4E80, {0xAB, 0x2A, 0x10, 0x9C, 0x7F, 0x9C, 0x19, 0x53}};

class PlatformIdStandIn : public Device {
 public:
  explicit PlatformIdStandIn(UINT32 Id) : Id(Id) {}
  void Install(Machine &M) override;
  UINT32 Id;

 private:
  UINT32 *Live_ = nullptr;
};

class SetupEntryCheckStandIn : public Device, public LatestInstalled<SetupEntryCheckStandIn> {
 public:
  void Install(Machine &M) override;
  // What slots 0 and 5 answer.
  EFI_STATUS FirmwareSetupAnswer = EFI_SUCCESS;
  EFI_STATUS MeSetupAnswer = EFI_SUCCESS;
  unsigned FirmwareSetupCalls = 0;
  unsigned MeSetupCalls = 0;

 private:
  static EFI_STATUS EFIAPI ConfirmFirmwareSetup();
  static EFI_STATUS EFIAPI ConfirmMeSetup();
  // Six slots, none with an interface pointer.
  struct TABLE {
    EFI_STATUS(EFIAPI *ConfirmFirmwareSetup)();  // 0
    VOID *Slots1To4[4];
    EFI_STATUS(EFIAPI *ConfirmMeSetup)();  // 5
  };
  static_assert(sizeof(TABLE) == 48);
};

}  // namespace sim

/** @file
  Stand-ins for two drivers of the board that the boot option code asks:
  the platform identifier driver (its interface points at the board's
  32-bit identifier) and the setup-entry check (slot 0 confirms a firmware
  setup entry, slot 5 an ME setup entry). Each records its calls.
**/
#pragma once

#include "usbnet/UsbNetworkDriver.h"
#include "me/MeInterfaces.h"
#include "sim/Machine.h"
#include "sim/devices/MeDrivers.h"

namespace sim {

class PlatformIdStandIn : public Device {
 public:
  explicit PlatformIdStandIn(UINT32 Id) : Id(Id) {}
  void Install(Machine &M) override;
  UINT32 Id;

 private:
  PLATFORM_ID_PROTOCOL *Live_ = nullptr;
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
};

}  // namespace sim

/** @file
  The ME's setup-ready protocol (2C9BCC51-3E9D-4EFE-9BC3-E5823DE6F6C0), a
  marker whose presence says the ME's setup can be entered. It is there at
  every boot, or arrives only when the test says so (as the ME's drivers
  install it late in the boot).
**/
#pragma once

#include "sim/Machine.h"

namespace sim {

inline constexpr EFI_GUID kMeSetupReadyGuid = {
    0x2C9BCC51, 0x3E9D, 0x4EFE, {0x9B, 0xC3, 0xE5, 0x82, 0x3D, 0xE6, 0xF6, 0xC0}};

class MeSetupReadyStandIn : public Device {
 public:
  explicit MeSetupReadyStandIn(bool AtBoot = true) : AtBoot_(AtBoot) {}
  void Install(Machine &M) override;
  // Installs the marker in the current boot (its notifications run at once
  // when the TPL allows).
  void Arrive(Machine &M);

 private:
  bool AtBoot_;
  uint64_t Marker_ = 0x52454459;
};

}  // namespace sim

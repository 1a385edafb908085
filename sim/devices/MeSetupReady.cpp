/** @file
  The ME's setup-ready marker.
**/
#include "sim/devices/MeSetupReady.h"

namespace sim {

void MeSetupReadyStandIn::Install(Machine &M) {
  NameGuid(kMeSetupReadyGuid, "MeSetupReady");
  if (AtBoot_) {
    Arrive(M);
  }
}

void MeSetupReadyStandIn::Arrive(Machine &M) { M.InstallProtocol(nullptr, kMeSetupReadyGuid, &Marker_); }

}  // namespace sim

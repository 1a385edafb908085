/** @file
  The user-interaction bracket around dialogs and foreign applications.
**/
#include "bootsteps/UserInteraction.h"

#include "bootsteps/BootPeerProtocols.h"
#include "core/DriverGuids.h"
#include "core/DriverState.h"


// Both bracket calls get the protocol through one lookup, which keeps it in
// gDriverState.UserInteraction for later calls.
static USER_INTERACTION_PROTOCOL *UserInteractionProtocol() {
  if (gDriverState.UserInteraction == nullptr) {
    // The status is not needed: the pointer is the result, and null makes either caller skip its
    // call.
    LocateProtocol(&gDriverState.UserInteraction);
  }
  return gDriverState.UserInteraction;
}

VOID BeginUserInteraction() {
  if (USER_INTERACTION_PROTOCOL *Interaction = UserInteractionProtocol()) {
    Interaction->Begin(&gManageabilityDriverGuid);
  }
}

VOID EndUserInteraction() {
  if (USER_INTERACTION_PROTOCOL *Interaction = UserInteractionProtocol()) {
    Interaction->End(&gManageabilityDriverGuid);
  }
}

/** @file
  The user-interaction bracket around dialogs and foreign applications.
**/
#include "bootsteps/UserInteraction.h"

#include "bootsteps/BootPeerProtocols.h"
#include "core/DriverGuids.h"

constinit static USER_INTERACTION_PROTOCOL *gUserInteraction = nullptr;

VOID ResetUserInteractionState() { gUserInteraction = nullptr; }

static USER_INTERACTION_PROTOCOL *UserInteractionProtocol() {
  if (gUserInteraction == nullptr) {
    LocateProtocol(&gUserInteraction);
  }
  return gUserInteraction;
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

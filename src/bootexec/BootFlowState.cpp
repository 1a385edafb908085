/** @file
  Start-up state of the boot flow.
**/
#include "bootexec/BootFlowState.h"

#include "bootexec/BootSetting.h"
#include "bootexec/BootStatusCode.h"
#include "bootexec/UserInteraction.h"

// Holds the legacy boot operation and, on reset, clears it and has three other modules reset their
// own state.
constinit LEGACY_BOOT_OPERATION gLegacyBootOperation = nullptr;

VOID ResetBootFlowState() {
  gLegacyBootOperation = nullptr;
  ResetBootStatusCodeState();
  ResetBootSettingState();
  ResetUserInteractionState();
}

/** @file
  Start-up state of the boot steps.
**/
#include "bootsteps/BootFlowState.h"

#include "bootsteps/BootSetting.h"
#include "bootsteps/BootStatusCode.h"
#include "bootsteps/UserInteraction.h"

VOID ResetBootFlowState() {
  ResetBootStatusCodeState();
  ResetBootSettingState();
  ResetUserInteractionState();
}

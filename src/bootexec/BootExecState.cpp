/** @file
  Resets the boot execution subsystem's globals at driver start-up.
**/
#include "bootexec/BootExecState.h"

#include "bootmodel/PlatformBootLists.h"

VOID ResetBootExecutionState() { ResetPlatformBootLists(); }

/** @file
  Resets the boot execution subsystem's globals at driver start-up.
**/
#include "bootexec/BootExecState.h"

#include "bootexec/OptionClassification.h"

VOID ResetBootExecutionState() { ResetPlatformBootLists(); }

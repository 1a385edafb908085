/** @file
  The groups of checks the boot-manager application runs, in order.

  A group plays one of the platform's other drivers or one caller of the
  driver. Before the driver is loaded, every group may install stand-ins for
  the protocols the driver looks for at its entry point; once the driver's
  entry point has returned success, every group runs its checks through what
  the driver published. To add a group: write a file with its two functions
  (either may be null) and add a row to the table in CheckGroups.cpp.
**/
#pragma once

#include "BootManagerContext.h"

struct CHECK_GROUP {
  const CHAR8 *Name;
  VOID (*InstallStandIns)(BOOT_MANAGER_CONTEXT &Context);
  VOID (*RunChecks)(BOOT_MANAGER_CONTEXT &Context);
};

extern const CHECK_GROUP gCheckGroups[];
extern const UINTN gCheckGroupCount;

// The groups, one file each.
VOID RunDriverImageChecks(BOOT_MANAGER_CONTEXT &Context);
VOID InstallManageabilityStandIns(BOOT_MANAGER_CONTEXT &Context);
VOID RunManageabilityChecks(BOOT_MANAGER_CONTEXT &Context);
VOID InstallHookRecordStandIn(BOOT_MANAGER_CONTEXT &Context);
VOID RunHookRecordChecks(BOOT_MANAGER_CONTEXT &Context);
VOID InstallRefreshStandIns(BOOT_MANAGER_CONTEXT &Context);
VOID RunRefreshChecks(BOOT_MANAGER_CONTEXT &Context);
VOID RunRemoteBootChecks(BOOT_MANAGER_CONTEXT &Context);
VOID InstallRecoveryStandIns(BOOT_MANAGER_CONTEXT &Context);
VOID RunRecoveryChecks(BOOT_MANAGER_CONTEXT &Context);
VOID InstallHotkeyStandIns(BOOT_MANAGER_CONTEXT &Context);
VOID RunHotkeyChecks(BOOT_MANAGER_CONTEXT &Context);
VOID RunLegacyChecks(BOOT_MANAGER_CONTEXT &Context);
VOID RunRatioChecks(BOOT_MANAGER_CONTEXT &Context);
VOID RunConsoleChecks(BOOT_MANAGER_CONTEXT &Context);
VOID RunMeWarningChecks(BOOT_MANAGER_CONTEXT &Context);

/** @file
  The table of check groups, in the order they run.
**/
#include "CheckGroups.h"

constexpr CHECK_GROUP gCheckGroups[] = {
    {"image", nullptr, RunDriverImageChecks},
    {"mgmt", InstallManageabilityStandIns, RunManageabilityChecks},
    {"hooks", InstallHookRecordStandIn, RunHookRecordChecks},
    {"refresh", InstallRefreshStandIns, RunRefreshChecks},
    {"remote", nullptr, RunRemoteBootChecks},
    {"recovery", InstallRecoveryStandIns, RunRecoveryChecks},
    {"hotkeys", InstallHotkeyStandIns, RunHotkeyChecks},
    {"legacy", nullptr, RunLegacyChecks},
    {"ratios", nullptr, RunRatioChecks},
    {"console", nullptr, RunConsoleChecks},
    {"warnings", nullptr, RunMeWarningChecks},
};
// Follows the table by itself, so a new row needs no second edit.
constexpr UINTN gCheckGroupCount = sizeof(gCheckGroups) / sizeof(gCheckGroups[0]);

/** @file
  The driver's image entry point: the library start-up, then the entry
  steps that publish the manageability protocol and its companions. All
  later work runs when other drivers call what is installed here.
**/
#include "bootexec/BootExecState.h"
#include "bootexec/BootFlowState.h"
#include "bootopt/BootOptionRefresh.h"
#include "core/DriverGlobals.h"
#include "core/PlatformPcd.h"
#include "hooks/PlatformBootHooks.h"
#include "legacy/LegacyBoot.h"
#include "legacy/LegacyOptionRefresh.h"
#include "legacy/LegacyState.h"
#include "mgmt/AsfBootOptions.h"
#include "mgmt/AsfWatchdog.h"
#include "mgmt/ManageabilityProtocol.h"
#include "mgmt/MePlatformData.h"
#include "mgmt/MeStatus.h"
#include "mgmt/UsbRedirectionFilter.h"
#include "platform/Uefi.h"

// Every mutable global of the driver back to its value at load: on real
// firmware the image is loaded once, but a host test boots many machines in
// one process.
static VOID ResetDriverState() {
  gHiiString = nullptr;
  gHiiDatabase = nullptr;
  ResetPlatformPcdCache();
  ResetManageabilityState();
  ResetBootExecutionState();
  ResetBootOptionRefreshState();
  ResetBootFlowState();
  ResetLegacyBootState();
}

static VOID RunLibraryStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  ResetDriverState();
  // 1-3: service tables, HOB list, DXE services, HII protocols.
  InitializeFirmwareServices(ImageHandle, SystemTable);
  LocateProtocol(&gHiiString);
  LocateProtocol(&gHiiDatabase);
  // 4: the boot manager's platform hook record.
  FillPlatformBootHooks();
  // 5: the legacy boot and the legacy option refresh.
  gLegacyBootOperation = BootLegacyOption;
  gLegacyOptionRefresh = LegacyBootOptionRefresh;
}

// Step 4: the ME needs a full boot when it asked for setup, for the
// serial-over-LAN console or for no hotkeys, and the quick boot path would
// skip what those need. The marker tells the platform to leave that path.
static VOID MarkFullBootPathWhenNeeded() {
  if (!IsQuickBootPath()) {
    return;
  }
  RefreshAsfBootOptions();
  if (IsSetupRequested() || IsSolRequested() || IsHotkeyInhibitRequested()) {
    EFI_HANDLE Handle = nullptr;
    InstallProtocol(&Handle, gFullBootPathMarkerGuid, nullptr);
  }
}

// Runs for every installation of the watchdog-stop trigger protocol.
static VOID EFIAPI OnWatchdogStopTrigger(EFI_EVENT, VOID *) {
  gManageabilityProtocol.NotifyBootEvent(MGMT_EVENT_STOP_WATCHDOG);
}

static EFI_STATUS ArmWatchdogStopTrigger() {
  VOID *Registration = nullptr;
  EFI_EVENT Event =
      CreateProtocolNotifyEvent(&gWatchdogStopTriggerGuid, TPL_CALLBACK, OnWatchdogStopTrigger, nullptr, &Registration);
  return Event == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// The entry steps in their order. Statuses of installations and lookups are
// not examined: a step that fails leaves its protocol absent and the next
// step runs.
static EFI_STATUS RunEntrySteps(EFI_HANDLE ImageHandle) {
  // 1: the ASF boot options; this may switch Secure Boot and reset.
  gMeState.AsfBootOptions = nullptr;
  gMeState.MeBootRequest = nullptr;
  RefreshAsfBootOptions();

  // 2: the ME firmware kind.
  gMeState.MeFirmwareKind = ReadMeFirmwareKind();

  // 3: the manageability protocol on the image handle.
  EFI_HANDLE Handle = ImageHandle;
  InstallProtocol(&Handle, gManageabilityProtocolGuid, const_cast<MANAGEABILITY_PROTOCOL *>(&gManageabilityProtocol));

  // 4: the full-boot-path marker.
  MarkFullBootPathWhenNeeded();

  // 5: the driver's string package list is registered here, by the HII
  //    string code.
  // 6: the CIRA and ME setup menu items (InstallMenuItemRecord) are
  //    installed here, by the hotkey code that brings their actions.
  // 7: the USB redirection filter.
  RegisterUsbRedirectionFilter();

  // 8: the keyboard lock the ME asked for.
  if (gMeState.MeBootRequest != nullptr && IsKeyboardLockRequested()) {
    PcdSetBoolToken(PCD_TOKEN_KEYBOARD_LOCKED, TRUE);
  }

  // 9: the watchdog stop.
  return ArmWatchdogStopTrigger();
}

extern "C" EFI_STATUS EFIAPI ManageabilityEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RunLibraryStartup(ImageHandle, SystemTable);
  RunEntrySteps(ImageHandle);
  // The protocol table and the records installed above point into this
  // image: an error here would make the firmware unload the image beneath
  // them, so the driver stays resident whatever its last step reported.
  return EFI_SUCCESS;
}

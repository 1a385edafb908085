/** @file
  The driver's image entry point: the library start-up, then the entry
  steps that publish the manageability protocol and its companions. All
  later work runs when other drivers call what is installed here.
**/
#include "entry/ManageabilityEntry.h"

#include "core/DriverState.h"
#include "core/PlatformPcd.h"
#include "entry/ManageabilityProtocolTable.h"
#include "hooks/FillPlatformBootHooks.h"
#include "legacy/LegacyBoot.h"
#include "legacy/LegacyOptionRefresh.h"
#include "hotkeys/HotkeyStrings.h"
#include "hotkeys/MeSetupEntry.h"
#include "me/AsfBootOptions.h"
#include "me/AsfWatchdog.h"
#include "me/MePlatformData.h"
#include "me/MeStatus.h"
#include "me/UsbRedirectionFilter.h"
#include "platform/Uefi.h"
#include "preboot/PreBootAuthLaunch.h"
#include "refresh/OptionDevices.h"

// The driver state back to its value at load, the firmware's service tables,
// the HII services and the boot manager's hook record.
static VOID RunLibraryStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  ResetDriverState();
  InitializeFirmwareServices(ImageHandle, SystemTable);
  LocateProtocol(&gDriverState.HiiString);
  LocateProtocol(&gDriverState.HiiDatabase);
  FillPlatformBootHooks();
  gDriverState.LegacyBoot = BootLegacyOption;
  gDriverState.LegacyOptionRefresh = LegacyBootOptionRefresh;
  gDriverState.PreBootAuthLaunch = PreBootAuthLaunch;
}

// The ME needs a full boot when it asked for setup, for the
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
  // The ASF boot options, from none (the driver state's reset left the
  // record and the ME's boot request unset); fetching them may switch
  // Secure Boot and reset.
  RefreshAsfBootOptions();

  // The ME firmware kind.
  gDriverState.Me.MeFirmwareKind = ReadMeFirmwareKind();

  // The manageability protocol on the image handle.
  EFI_HANDLE Handle = ImageHandle;
  InstallProtocol(&Handle, gManageabilityProtocolGuid, const_cast<MANAGEABILITY_PROTOCOL *>(&gManageabilityProtocol));

  // The full-boot-path marker.
  MarkFullBootPathWhenNeeded();

  // The hotkey strings; the menu driver finds the list by the GUID the menu
  // items carry, so the HII handle is not kept.
  RegisterHotkeyStrings();

  // The CIRA and ME setup menu items.
  InstallMeMenuItems();

  // The USB redirection filter.
  RegisterUsbRedirectionFilter();

  // The keyboard lock the ME asked for.
  if (gDriverState.Me.MeBootRequest != nullptr && IsKeyboardLockRequested()) {
    PcdSetBoolToken(PCD_TOKEN_KEYBOARD_LOCKED, TRUE);
  }

  // The watchdog stop.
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

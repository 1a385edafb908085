/** @file
  The MANAGEABILITY_PROTOCOL table and its query, information and
  boot-event slots. Every slot but IsBootOptionsPresent and GetHotkeys
  first brings the ASF state up to date, so that a caller early in the boot
  sees the ME's request as soon as the ME's drivers can tell it.
**/
#include "entry/ManageabilityProtocolTable.h"

#include "core/DriverGuids.h"
#include "core/DriverState.h"
#include "hotkeys/Hotkeys.h"
#include "me/AsfBootOptions.h"
#include "me/AsfWatchdog.h"
#include "me/SolTerminalPaths.h"
#include "remote/RemoteMediaBoot.h"

static EFI_STATUS EFIAPI MgmtRefresh(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RefreshAsfBootOptions();
  return EFI_SUCCESS;
}

// "MeOptions" byte 1 picks the terminal type the remote console speaks.
static BOOLEAN IsVt100PlusSelected() {
  UINT8 Options[ME_OPTIONS_SIZE];
  ZeroMem(Options, sizeof(Options));
  UINTN Size = sizeof(Options);
  if (EFI_ERROR(gRT->GetVariable(u"MeOptions", &gPlatformVendorGuid, nullptr, &Size, Options))) {
    return FALSE;
  }
  return Options[ME_OPTIONS_TERMINAL_BYTE] != 0;
}

// TRUE when Controller is a PCI function at the ME's serial-over-LAN
// location (on any segment and bus).
static BOOLEAN IsSolController(EFI_HANDLE Controller) {
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  if (EFI_ERROR(HandleProtocol(Controller, &PciIo))) {
    return FALSE;
  }
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
  if (EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function))) {
    return FALSE;
  }
  return Device == SOL_PCI_DEVICE && Function == SOL_PCI_FUNCTION;
}

static BOOLEAN EFIAPI MgmtGetInfo(UINTN Type, VOID *Data) {
  RefreshAsfBootOptions();
  switch (Type) {
    case MGMT_INFO_TERMINAL_PATH:
      *static_cast<EFI_DEVICE_PATH_PROTOCOL **>(Data) = SolTerminalPath(IsVt100PlusSelected());
      return TRUE;
    case MGMT_INFO_BOOT_OPTIONS: {
      UINT16 BootOptions = gDriverState.Me.AsfBootOptions == nullptr ? 0 : gDriverState.Me.AsfBootOptions->BootOptions;
      WriteUnaligned16(Data, BootOptions);
      return TRUE;
    }
    case MGMT_INFO_IS_SOL_DEVICE: {
      EFI_HANDLE Controller = reinterpret_cast<EFI_HANDLE>(*static_cast<UINTN *>(Data));
      *static_cast<UINTN *>(Data) = IsSolController(Controller) ? 1 : 0;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Tells the platform's console code that the serial-over-LAN console is
// being connected; each call leaves a marker on a handle of its own.
static VOID InstallSolConsoleMarker() {
  EFI_HANDLE Handle = nullptr;
  InstallProtocol(&Handle, gSolConsoleMarkerGuid, nullptr);
}

static BOOLEAN EFIAPI MgmtNotifyBootEvent(UINTN Event) {
  RefreshAsfBootOptions();
  switch (Event) {
    case MGMT_EVENT_START_BIOS_WATCHDOG:
      StartAsfWatchdog(FALSE);
      return TRUE;
    case MGMT_EVENT_STOP_WATCHDOG:
      StopAsfWatchdog();
      return TRUE;
    case MGMT_EVENT_SOL_CONNECTING:
      InstallSolConsoleMarker();
      return TRUE;
    case MGMT_EVENT_START_OS_WATCHDOG:
      StartAsfWatchdog(TRUE);
      return TRUE;
    default:
      return FALSE;
  }
}

// Reports what the last refresh found, without refreshing.
static BOOLEAN EFIAPI MgmtIsBootOptionsPresent() { return AsfBootOptionsPresent(); }

// The query slots: refresh, then ask.
template <BOOLEAN (*Ask)()>
static BOOLEAN EFIAPI RefreshedQuery() {
  RefreshAsfBootOptions();
  return Ask();
}

// The boot the ME asked for, once the ME's drivers have told what it is.
static EFI_STATUS EFIAPI MgmtBootRemoteMedia() {
  RefreshAsfBootOptions();
  if (gDriverState.Me.MeBootRequest == nullptr || gDriverState.Me.AsfBootOptions == nullptr) {
    return EFI_NOT_FOUND;
  }
  return BootRemoteMedia();
}

constinit const MANAGEABILITY_PROTOCOL gManageabilityProtocol = {
    .Refresh = MgmtRefresh,
    .GetInfo = MgmtGetInfo,
    .NotifyBootEvent = MgmtNotifyBootEvent,
    .IsBootOptionsPresent = MgmtIsBootOptionsPresent,
    .QueryRemoteMedia = RefreshedQuery<IsRemoteMediaRequested>,
    .QuerySetup = RefreshedQuery<IsSetupRequested>,
    .QueryPause = RefreshedQuery<IsPauseRequested>,
    .QueryHotkeyInhibit = RefreshedQuery<IsHotkeyInhibitRequested>,
    .QueryFlag9 = RefreshedQuery<GetRequestFlag9>,
    .QueryKeyboardLock = RefreshedQuery<IsKeyboardLockRequested>,
    .QuerySol = RefreshedQuery<IsSolRequested>,
    .BootRemoteMedia = MgmtBootRemoteMedia,
    .GetHotkeyPrompt = GetHotkeyPrompt,
    .HandleHotkey = HandleHotkey,
    .GetHotkeys = GetHotkeys,
};

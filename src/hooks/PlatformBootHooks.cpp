/** @file
  Filling the boot manager's platform hook record at start-up: this board's
  console and controller paths, the tables of consoles and early-connect
  controllers, and the driver's hooks for the boot manager's phases.
**/
#include "hooks/FillPlatformBootHooks.h"

#include "core/PlatformBootHooks.h"
#include "hooks/BoardDevicePaths.h"
#include "hooks/BootOptionRefreshHook.h"
#include "hooks/ConsoleHooks.h"
#include "hooks/LegacyRomHooks.h"
#include "hooks/MeModeWarnings.h"
#include "hooks/MeQueryHooks.h"
#include "hotkeys/Hotkeys.h"

// Values the boot manager reads in front of the legacy option ROM and setup
// entry hooks; their meaning is the boot manager's.
static constexpr UINT8 FV_LEGACY_ROMS_VALUE = 1;
static constexpr UINT8 CARD_LEGACY_ROMS_VALUE = 3;
static constexpr UINT8 SETUP_ENTRY_VALUE = 1;

VOID EFIAPI NoOperationHook(EFI_EVENT, VOID *) {}

template <typename F>
static PLATFORM_HOOK Hook(F *Function) {
  return reinterpret_cast<PLATFORM_HOOK>(Function);
}

// The driver's hooks, in record order, one line each.
static VOID StoreHooks(PLATFORM_BOOT_HOOKS &Record) {
  Record.UsbNetworkDriverHook = Hook(UsbNetworkDriverHook);
  Record.SetupConsoleInputHook = Hook(SetupConsoleInputHook);
  Record.NoOperationHook = Hook(NoOperationHook);
  Record.BootOptionRefreshHook = Hook(BootOptionRefreshHook);
  Record.ArmHotkeys = Hook(ArmHotkeys);
  Record.SetupTextConsoleHook = Hook(SetupTextConsoleHook);
  Record.InstallFvLegacyRomsHook = Hook(InstallFvLegacyRomsHook);
  Record.InstallCardLegacyRomsHook = Hook(InstallCardLegacyRomsHook);
  Record.QuerySetupEntryHook = Hook(QuerySetupEntryHook);
  Record.ShowMeModeWarningsHook = Hook(ShowMeModeWarningsHook);
}

VOID FillPlatformBootHooks() {
  PLATFORM_BOOT_HOOKS *Record = nullptr;
  if (EFI_ERROR(LocateProtocol(&Record))) {
    return;
  }
  CopyMem(Record->UsbKeyboardPath, UsbKeyboardPath(), sizeof(Record->UsbKeyboardPath));
  CopyMem(Record->Ps2KeyboardPath, Ps2KeyboardPath(), sizeof(Record->Ps2KeyboardPath));
  CopyMem(Record->PanelOutputPath, PanelOutputPath(), sizeof(Record->PanelOutputPath));

  Record->ConsoleTable = ConsoleDeviceTable();
  Record->EarlyConnectTable = EarlyConnectTable();
  Record->SataControllerPath = SataControllerPath();
  Record->LanControllerPath = LanControllerPath();
  CopyMem(Record->SerialTerminalPath, SerialTerminalPath(), sizeof(Record->SerialTerminalPath));

  StoreHooks(*Record);
  CopyGuid(&Record->HookGuid, &gPlatformBootHooksGuid);
  Record->FvLegacyRomsValue = FV_LEGACY_ROMS_VALUE;
  Record->CardLegacyRomsValue = CARD_LEGACY_ROMS_VALUE;
  Record->SetupEntryValue = SETUP_ENTRY_VALUE;
}

/** @file
  Storing the hotkeys' hook in the boot manager's hook record.
**/
#include "hotkeys/HotkeyHooks.h"

#include "core/PlatformBootHooks.h"
#include "hotkeys/Hotkeys.h"

VOID StoreHotkeyHooks() {
  PLATFORM_BOOT_HOOKS *Record = nullptr;
  if (EFI_ERROR(LocateProtocol(&Record))) {
    return;
  }
  Record->ArmHotkeys = reinterpret_cast<PLATFORM_HOOK>(ArmHotkeys);
}

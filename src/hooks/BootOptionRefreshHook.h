/** @file
  The boot manager's refresh hook: pause, setup entry or the refresh and
  remote-media boot that the management engine asked for.
**/
#pragma once

#include "platform/Uefi.h"

// 9D8243E8-8381-453D-ACEB-C350EE7757CA: the firmware-volume application
// that enters firmware setup.
inline constexpr EFI_GUID gSetupLauncherFileGuid = {
    0x9D8243E8, 0x8381, 0x453D, {0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCA}};

// The boot manager's refresh hook. When the management engine asks for a
// pause: waits for a key and returns the wait's status. When it asks for
// setup: starts the setup application if the setup-entry check confirms,
// and returns the last status. When ASF boot options are pending: connects
// the ME's storage redirection controller, refreshes the boot options and
// returns the status of the remote-media boot. EFI_SUCCESS when none of
// these is asked for; the manageability protocol's lookup status when it
// is missing.
EFI_STATUS EFIAPI BootOptionRefreshHook();

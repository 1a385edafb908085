/** @file
  The boot manager's refresh hook: pause, setup entry or the refresh and
  remote-media boot that the management engine asked for.
**/
#pragma once

#include "platform/Uefi.h"
#include "preboot/BuiltInAppOption.h"

// The firmware-volume application that enters firmware setup: the
// platform's built-in application, one file and one GUID in the image.
inline constexpr const EFI_GUID &gSetupLauncherFileGuid = gBuiltInAppFileGuid;

// The boot manager's refresh hook. When the management engine asks for a
// pause: waits for a key and returns the wait's status. When it asks for
// setup: starts the setup application if the setup-entry check confirms,
// and returns the last status. When ASF boot options are pending: connects
// the ME's storage redirection controller, refreshes the boot options and
// returns the status of the remote-media boot. EFI_SUCCESS when none of
// these is asked for; the manageability protocol's lookup status when it
// is missing.
EFI_STATUS EFIAPI BootOptionRefreshHook();

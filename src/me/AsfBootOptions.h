/** @file
  The ASF boot options record and the ME's yes/no answers about the boot it
  was asked for.
**/
#pragma once

#include "core/DriverState.h"
#include "me/MeInterfaces.h"

// Finds the ME boot-request protocol and fetches the ASF record, each once;
// a failed lookup is tried again at the next call. After the first fetch it
// runs ApplyRemoteBootSecureBoot, which may reset the platform.
// EFI_SUCCESS when the record is (now or already) held; otherwise the
// status of the failed lookup or of GetBootOptions.
EFI_STATUS RefreshAsfBootOptions();

// The ME's answers, asked anew at every call; FALSE without the protocol.
BOOLEAN IsRemoteMediaRequested();
BOOLEAN IsSecureBootEnforced();
BOOLEAN IsSetupRequested();
BOOLEAN IsPauseRequested();
BOOLEAN IsHotkeyInhibitRequested();
BOOLEAN GetRequestFlag9();
BOOLEAN IsKeyboardLockRequested();
BOOLEAN IsSolAllowed();

// Serial-over-LAN requested: the ME allows it and "MeBiosExtensionSetup"
// (when it can be read) has it switched on.
BOOLEAN IsSolRequested();

// TRUE when an ASF record is held and says boot options are present.
BOOLEAN AsfBootOptionsPresent();

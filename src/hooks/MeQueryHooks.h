/** @file
  The boot manager's hooks that answer from what the management engine
  asks of this boot: whether network boot has an adapter to use, and
  whether firmware setup is to be entered.
**/
#pragma once

#include "platform/Uefi.h"

// Starts the driver of a known USB network adapter. FALSE only when ASF
// boot options are pending and no adapter driver was started; TRUE
// otherwise (also when no adapter is found without a pending request).
BOOLEAN EFIAPI UsbNetworkDriverHook();

// TRUE when the ME asks for firmware setup; FALSE also when the
// manageability protocol is not installed.
BOOLEAN EFIAPI QuerySetupEntryHook();

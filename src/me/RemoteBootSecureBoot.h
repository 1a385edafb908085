/** @file
  The Secure Boot switch around a remote-media boot.
**/
#pragma once

#include "platform/Uefi.h"

// Switches Secure Boot off for a remote-media boot and back on at the first
// boot without one (unless the ME enforces it), each with a cold reset.
VOID ApplyRemoteBootSecureBoot();

/** @file
  The cold reset for a self-encrypting drive with locking enabled: such a
  drive stays locked across a warm boot path, so the recovery boot first
  restarts the machine once, leaving the F11ColdReset marker behind.

  TCG Level 0 Discovery response bytes tested (from the payload's start):
    66  upper four bits 1 (the version of the feature descriptor at 64)
    68  bits 0 and 1 set (Locking Supported, Locking Enabled)
**/
#pragma once

#include "platform/Uefi.h"

constexpr UINTN TCG_DISCOVERY_BUFFER_SIZE = 512;
// A response must reach byte 68 to say anything.
constexpr UINTN TCG_DISCOVERY_MIN_RESPONSE = 69;

// TRUE when the Size bytes of a discovery response report locking enabled.
// A response shorter than TCG_DISCOVERY_MIN_RESPONSE reports nothing.
BOOLEAN IsLockingEnabledResponse(const UINT8 *Response, UINTN Size);

// Asks every drive with the Storage Security Command protocol for its
// discovery; the last one that answers decides. Locking enabled: a marker
// left by the previous boot is deleted and nothing else happens; without
// the marker, and unless PCD 0x129 is TRUE, the marker is created and the
// machine cold-reset (the call does not return); a marker that cannot be
// written means no reset.
VOID ColdResetForLockedDrive();

/** @file
  The warnings about the management engine's operating mode, shown on the
  console once it is up: a machine still in manufacturing state, an ME
  temporarily disabled, or an ME unlocked by a jumper (HDA_SDO) or by a host
  command (HMRFPO). An unlock that the platform does not permit ends the
  boot: the machine powers off after a message.
**/
#pragma once

#include "platform/Uefi.h"

// 7EC26682-7FBC-4E1B-A2FD-8F9131AFE42E: published by the platform to say
// whether an unlocked ME may run.
inline constexpr EFI_GUID gMeUnlockPermissionProtocolGuid = {
    0x7EC26682, 0x7FBC, 0x4E1B, {0xA2, 0xFD, 0x8F, 0x91, 0x31, 0xAF, 0xE4, 0x2E}};

// Its slot 0 answers TRUE when an unlocked ME (operating mode 4) is allowed.
struct ME_UNLOCK_PERMISSION_PROTOCOL {
  BOOLEAN(EFIAPI *IsUnlockPermitted)();
};
BIND_PROTOCOL_GUID(ME_UNLOCK_PERMISSION_PROTOCOL, gMeUnlockPermissionProtocolGuid);

// E212D565-7DAA-4557-9672-0D485B41046B: the ME status word, left by the
// pre-DXE code for when the ME's host interface is hidden from PCI.
inline constexpr EFI_GUID gMeStatusHobGuid = {
    0xE212D565, 0x7DAA, 0x4557, {0x96, 0x72, 0x0D, 0x48, 0x5B, 0x41, 0x04, 0x6B}};

// The ME status word: from configuration offset 0x40 of the ME's first
// host interface (bus 0, device 0x16, function 0), or from the status HOB
// when that device is hidden. FALSE when there is neither (a hidden device
// without a HOB, or a HOB too short to hold the word).
BOOLEAN ReadMeStatusWord(UINT32 *StatusWord);

// The boot manager's hook: prints the warnings for the ME's status word and
// powers the machine off for a forbidden unlock. Its arguments are the boot
// manager's and unused; always EFI_NOT_FOUND.
EFI_STATUS EFIAPI ShowMeModeWarningsHook();

/** @file
  The ME-related platform data: the manageability HOB, the ME firmware
  kind HOB, the driver's block of the platform configuration table with its
  flag word, and the copy of "MeBiosExtensionSetup".
**/
#pragma once

#include "core/DriverState.h"
#include "me/MeInterfaces.h"

// Finds the manageability HOB once. EFI_UNSUPPORTED when it is absent (or
// too short to hold the fields the driver reads).
EFI_STATUS GetManageabilityHob();
// The HOB's fields; call after GetManageabilityHob succeeded.
UINT8 ManageabilityHobFlags();
UINT16 ManageabilityHobTimeout(BOOLEAN IsOsTimer);

// Finds the driver's block of the platform configuration table once.
// EFI_UNSUPPORTED without the protocol (or with a null table), EFI_NOT_FOUND
// when no block within the table's stated size carries the block's GUID.
EFI_STATUS GetManageabilityConfigBlock();
// The block's flag word; 0 and nothing written without the block.
UINT32 ReadManageabilityConfigFlags();
// Clears then sets flag bits; EFI_NOT_FOUND (nothing written) without the
// block.
EFI_STATUS UpdateManageabilityConfigFlags(UINT32 ClearBits, UINT32 SetBits);

// Reads "MeBiosExtensionSetup" once into gDriverState.Me, only when the config
// block exists.
VOID LoadMeBiosExtensionSetup();

// Reads "MeBiosExtensionSetup" as it is stored now into Setup, zeroed first
// (a shorter variable leaves the rest 0); GetVariable's status.
EFI_STATUS ReadMeBiosExtensionSetup(UINT8 (&Setup)[ME_BIOS_EXTENSION_SETUP_SIZE]);

// The ME firmware kind: bits 8..11 of the u32 at offset 28 of the ME firmware
// information HOB, or 3 without the HOB.
UINT8 ReadMeFirmwareKind();

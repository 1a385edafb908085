/** @file
  The Legacy BIOS protocol (compatibility support module). Only its GUID is
  declared so far: the remote-media boot tests whether it exists.
**/
#pragma once

#include "../UefiBaseTypes.h"

struct EFI_LEGACY_BIOS_PROTOCOL;

// DB9A1E3D-45CB-4ABB-853B-E5387FDB2E2D
constexpr EFI_GUID gEfiLegacyBiosProtocolGuid = {
    0xDB9A1E3D, 0x45CB, 0x4ABB, {0x85, 0x3B, 0xE5, 0x38, 0x7F, 0xDB, 0x2E, 0x2D}};

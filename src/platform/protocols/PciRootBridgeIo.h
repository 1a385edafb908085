/** @file
  The PCI Root Bridge I/O protocol, found only by its GUID here: the driver
  connects the root bridges' handles and never calls their members.
**/
#pragma once

#include "../UefiBaseTypes.h"

// 2F707EBB-4A1A-11D4-9A38-0090273FC14D
inline constexpr EFI_GUID gEfiPciRootBridgeIoProtocolGuid = {
    0x2F707EBB, 0x4A1A, 0x11D4, {0x9A, 0x38, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

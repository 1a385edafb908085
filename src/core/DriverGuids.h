/** @file
  GUIDs that name this driver and its platform: the driver's own GUID (its
  HII package lists, its status-code caller ID) and the platform vendor's
  namespace of the board's variables.
**/
#pragma once

#include "platform/UefiBaseTypes.h"

// D77C900D-A1C7-41C5-B989-0C3D37FCA432
inline constexpr EFI_GUID gManageabilityDriverGuid = {
    0xD77C900D, 0xA1C7, 0x41C5, {0xB9, 0x89, 0x0C, 0x3D, 0x37, 0xFC, 0xA4, 0x32}};

// FB3B9ECE-4ABA-4933-B49D-B4D67D892351: QV_* boot lists, MeOptions and the
// board's other settings.
inline constexpr EFI_GUID gPlatformVendorGuid = {
    0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};

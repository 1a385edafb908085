/** @file
  What the remote-boot payload application leaves behind for the boot
  manager's checks: the BootCurrent it saw when it was started, in a
  volatile variable.
**/
#pragma once

#include "platform/UefiBaseTypes.h"

// 6A1C0F5E-2B7D-4C39-9E41-5D3A7B2C8F10
constexpr EFI_GUID gRemoteBootPayloadGuid = {
    0x6A1C0F5E, 0x2B7D, 0x4C39, {0x9E, 0x41, 0x5D, 0x3A, 0x7B, 0x2C, 0x8F, 0x10}};
inline constexpr const CHAR16 *REMOTE_BOOT_PAYLOAD_VARIABLE = u"RemoteBootPayloadSaw";

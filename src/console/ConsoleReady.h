/** @file
  The console-ready notification: once the platform's console drivers are
  up, the console variables are set for what the management engine asks of
  this boot (the keyboard lock, the serial-over-LAN terminal).
**/
#pragma once

#include "platform/Uefi.h"

// 97D59F89-7B5B-477D-9FC4-72B3065B5A51: installed by the platform when its
// consoles are ready.
inline constexpr EFI_GUID gConsoleReadyProtocolGuid = {
    0x97D59F89, 0x7B5B, 0x477D, {0x9F, 0xC4, 0x72, 0xB3, 0x06, 0x5B, 0x5A, 0x51}};

// Notification function (event and context unused): through the driver's
// own manageability protocol, applies or removes the console input lock,
// then adds the ME's serial-over-LAN terminal to ConIn, ConOut and ErrOut
// when the remote console asks for it and removes it from them otherwise.
// Does nothing when the manageability protocol is not installed.
VOID EFIAPI OnConsoleReady(EFI_EVENT Event, VOID *Context);

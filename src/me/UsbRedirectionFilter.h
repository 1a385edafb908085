/** @file
  The USB filter that hides the management engine's redirected USB device
  from the firmware unless a remote-media boot was asked for, and its
  registration with the platform's USB stack.
**/
#pragma once

#include "platform/Uefi.h"

// Called by the USB stack for each device it is about to use; TRUE lets
// the device be used. InterfaceDescriptor is a USB interface descriptor
// (interface class at byte 5) or null.
typedef BOOLEAN(EFIAPI *USB_DEVICE_FILTER)(VOID *Context, const VOID *InterfaceDescriptor, VOID *Context2,
                                           UINTN PortNumber);

struct USB_FILTER_REGISTRATION_PROTOCOL {
  VOID *Slot0;
  VOID *Slot1;
  EFI_STATUS(EFIAPI *RegisterFilter)(USB_DEVICE_FILTER Filter);  // 2
};
static_assert(offsetof(USB_FILTER_REGISTRATION_PROTOCOL, RegisterFilter) == 2 * sizeof(VOID *));

// 5B4CB5FD-42F4-27A0-CCEB-D9A28E6B91FC
inline constexpr EFI_GUID gUsbFilterRegistrationProtocolGuid = {
    0x5B4CB5FD, 0x42F4, 0x27A0, {0xCC, 0xEB, 0xD9, 0xA2, 0x8E, 0x6B, 0x91, 0xFC}};
BIND_PROTOCOL_GUID(USB_FILTER_REGISTRATION_PROTOCOL, gUsbFilterRegistrationProtocolGuid);

constexpr UINTN USB_INTERFACE_CLASS_OFFSET = 5;
constexpr UINT8 USB_CLASS_MASS_STORAGE = 8;
// The root port of the ME's redirected USB device, by PCH class.
constexpr UINTN USB_REDIRECTION_PORT_CLASS1 = 15;
constexpr UINTN USB_REDIRECTION_PORT_CLASS2 = 11;

BOOLEAN EFIAPI UsbRedirectionFilter(VOID *Context, const VOID *InterfaceDescriptor, VOID *Context2,
                                    UINTN PortNumber);

// Registers UsbRedirectionFilter when the USB stack offers registration.
VOID RegisterUsbRedirectionFilter();

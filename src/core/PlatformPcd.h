/** @file
  Cached lookups of the two platform configuration database protocols and
  the boolean tokens the driver reads and writes through them.

  A protocol is located at its first use and kept for the driver's life; a
  lookup that fails is not kept, so the next access tries again. While a
  protocol cannot be located every access through it is skipped and a read
  answers FALSE.
**/
#pragma once

#include "platform/Uefi.h"

// Tokens of the EDK2 PCD protocol (by number).
constexpr UINTN PCD_TOKEN_MEMORY_TYPE_UPDATE = 9;           // memory-type statistics before a boot
constexpr UINTN PCD_TOKEN_ENCRYPTED_DISK_BOOT = 0x126;      // boot-setting change for encrypted disks
constexpr UINTN PCD_TOKEN_USB_HOSTS_CONNECTED = 0x128;      // USB hosts connected for an encrypted-disk boot
constexpr UINTN PCD_TOKEN_PBA_NOT_FOUND_DIALOG = 0x129;     // dialog when the pre-boot application is missing
constexpr UINTN PCD_TOKEN_KEYBOARD_LOCKED = 0x133;          // the ME asked for the keyboard to be locked
constexpr UINTN PCD_TOKEN_USB_REDIRECTION_DEVICE = 0x134;   // the USB device offered is the redirected one

// Tokens of the PI PCD protocol (by token space and number).
// B3351379-4F3D-406E-924D-8E5B68673360
inline constexpr EFI_GUID gMemoryTypeResetTokenSpaceGuid = {
    0xB3351379, 0x4F3D, 0x406E, {0x92, 0x4D, 0x8E, 0x5B, 0x68, 0x67, 0x33, 0x60}};
constexpr UINTN PI_PCD_TOKEN_MEMORY_TYPE_COLD_RESET = 2;
// 3D91B1E8-AE2D-4EB9-89AE-2689566645D1
inline constexpr EFI_GUID gPreBootAuthTokenSpaceGuid = {
    0x3D91B1E8, 0xAE2D, 0x4EB9, {0x89, 0xAE, 0x26, 0x89, 0x56, 0x66, 0x45, 0xD1}};
constexpr UINTN PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH = 0x20000022;

// The EDK2 PCD protocol, or null when it cannot be located now.
PCD_PROTOCOL *GetPcdProtocol();
// The PI PCD protocol, or null when it cannot be located now.
EFI_PCD_PROTOCOL *GetPiPcdProtocol();

// Boolean token access; reads give FALSE and writes do nothing (returning
// EFI_NOT_FOUND) without the protocol.
BOOLEAN PcdGetBoolToken(UINTN Token);
EFI_STATUS PcdSetBoolToken(UINTN Token, BOOLEAN Value);
BOOLEAN PiPcdGetBoolToken(const EFI_GUID *TokenSpace, UINTN Token);
EFI_STATUS PiPcdSetBoolToken(const EFI_GUID *TokenSpace, UINTN Token, BOOLEAN Value);

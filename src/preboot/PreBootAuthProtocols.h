/** @file
  The pre-boot authentication vendor's protocols: the launcher that finds,
  loads and runs the vendor's application and returns its result code, and
  the data protocol that hands over the application's data block. Their
  members get no interface pointer; each table is declared in slot order.
**/
#pragma once

#include "platform/Uefi.h"

// Slot 0: runs the application at Path (relative to a volume's root) with
// the data block; returns only when the application has ended, with its
// result code.
typedef EFI_STATUS(EFIAPI *PREBOOT_APP_LAUNCH)(const CHAR16 *Path, VOID *Data, UINT32 DataSize);
struct PREBOOT_APP_LAUNCH_PROTOCOL {
  PREBOOT_APP_LAUNCH Launch;  // 0
};
// FEA2BC49-33D1-4D3C-9B22-8B0D4A79819B
inline constexpr EFI_GUID gPreBootAppLaunchProtocolGuid = {
    0xFEA2BC49, 0x33D1, 0x4D3C, {0x9B, 0x22, 0x8B, 0x0D, 0x4A, 0x79, 0x81, 0x9B}};
BIND_PROTOCOL_GUID(PREBOOT_APP_LAUNCH_PROTOCOL, gPreBootAppLaunchProtocolGuid);

// Slot 6: a pool block of the vendor's data that the caller then owns, and
// its size. Slots 0 to 5 serve the vendor's own drivers.
typedef EFI_STATUS(EFIAPI *PREBOOT_APP_GET_DATA)(VOID **Buffer, UINTN *Size);
struct PREBOOT_APP_DATA_PROTOCOL {
  VOID *Reserved[6];         // 0-5
  PREBOOT_APP_GET_DATA GetData;  // 6
};
static_assert(offsetof(PREBOOT_APP_DATA_PROTOCOL, GetData) == 6 * sizeof(VOID *));
// DC6FB3A7-45C9-6444-FCDE-379C56AD387B
inline constexpr EFI_GUID gPreBootAppDataProtocolGuid = {
    0xDC6FB3A7, 0x45C9, 0x6444, {0xFC, 0xDE, 0x37, 0x9C, 0x56, 0xAD, 0x38, 0x7B}};
BIND_PROTOCOL_GUID(PREBOOT_APP_DATA_PROTOCOL, gPreBootAppDataProtocolGuid);

// Result codes of the application.
constexpr EFI_STATUS PREBOOT_RESULT_RECOVERY = 0xFF01;
constexpr EFI_STATUS PREBOOT_RESULT_BUILT_IN_APP = 0xFF02;
constexpr EFI_STATUS PREBOOT_RESULT_ERROR = 0xFF0F;

/** @file
  Protocols of the platform's other drivers that booting an option calls:
  network-boot preparation, boot-return notification, the boot setting
  for encrypted disks, the message dialog and the user-interaction bracket.
  None of their members gets an interface pointer unless shown; each table
  is declared in slot order.
**/
#pragma once

#include "platform/Uefi.h"

// Called with no arguments before a network option boots.
struct NETWORK_BOOT_PREPARE_PROTOCOL {
  EFI_STATUS(EFIAPI *Prepare)();  // 0
};
// D712FB9D-82CC-446A-82A7-0D88784F5D42
inline constexpr EFI_GUID gNetworkBootPrepareProtocolGuid = {
    0xD712FB9D, 0x82CC, 0x446A, {0x82, 0xA7, 0x0D, 0x88, 0x78, 0x4F, 0x5D, 0x42}};
BIND_PROTOCOL_GUID(NETWORK_BOOT_PREPARE_PROTOCOL, gNetworkBootPrepareProtocolGuid);

// Told that a UEFI image has returned: (the interface, 0, 0, 0, 0, 0).
struct BOOT_RETURN_NOTIFY_PROTOCOL;
typedef EFI_STATUS(EFIAPI *BOOT_RETURN_NOTIFY)(BOOT_RETURN_NOTIFY_PROTOCOL *This, UINTN Arg1, UINTN Arg2, UINTN Arg3,
                                               UINTN Arg4, UINTN Arg5);
struct BOOT_RETURN_NOTIFY_PROTOCOL {
  BOOT_RETURN_NOTIFY Notify;  // 0
};
// CDEA2BD3-FC25-4C1C-B97C-B31186064990
inline constexpr EFI_GUID gBootReturnNotifyProtocolGuid = {
    0xCDEA2BD3, 0xFC25, 0x4C1C, {0xB9, 0x7C, 0xB3, 0x11, 0x86, 0x06, 0x49, 0x90}};
BIND_PROTOCOL_GUID(BOOT_RETURN_NOTIFY_PROTOCOL, gBootReturnNotifyProtocolGuid);

// A 32-bit platform setting changed around the boot of an encrypted disk.
struct BOOT_SETTING_PROTOCOL {
  EFI_STATUS(EFIAPI *GetSetting)(UINT32 *Value);  // 0: reads into *Value
  EFI_STATUS(EFIAPI *SetSetting)(UINT32 *Value);  // 1: writes *Value
};
// 1759F9A6-8B86-42FB-BCBF-EA9871BFAE49
inline constexpr EFI_GUID gBootSettingProtocolGuid = {
    0x1759F9A6, 0x8B86, 0x42FB, {0xBC, 0xBF, 0xEA, 0x98, 0x71, 0xBF, 0xAE, 0x49}};
BIND_PROTOCOL_GUID(BOOT_SETTING_PROTOCOL, gBootSettingProtocolGuid);
// The setting written for the boot of an encrypted disk.
constexpr UINT32 BOOT_SETTING_ENCRYPTED_DISK = 2;

// A modal dialog that returns once one of the accepted keys was pressed.
typedef EFI_STATUS(EFIAPI *MESSAGE_DIALOG_SHOW)(const CHAR16 *Title, CHAR16 **Lines, UINTN LineCount,
                                                EFI_INPUT_KEY *Keys, UINTN KeyCount, BOOLEAN Flag1, UINT64 Value,
                                                UINT64 *Output, BOOLEAN Flag2);
struct MESSAGE_DIALOG_PROTOCOL {
  MESSAGE_DIALOG_SHOW Show;  // 0
};
// 496D558C-B5B4-44E5-83DE-47CAC8F0CD2D
inline constexpr EFI_GUID gMessageDialogProtocolGuid = {
    0x496D558C, 0xB5B4, 0x44E5, {0x83, 0xDE, 0x47, 0xCA, 0xC8, 0xF0, 0xCD, 0x2D}};
BIND_PROTOCOL_GUID(MESSAGE_DIALOG_PROTOCOL, gMessageDialogProtocolGuid);

// Brackets a dialog or foreign application that takes the screen; the
// argument names the caller.
struct USER_INTERACTION_PROTOCOL {
  EFI_STATUS(EFIAPI *Begin)(const EFI_GUID *Caller);  // 0
  EFI_STATUS(EFIAPI *End)(const EFI_GUID *Caller);    // 1
};
// 73C12846-1516-4EF7-B003-E0693324902E
inline constexpr EFI_GUID gUserInteractionProtocolGuid = {
    0x73C12846, 0x1516, 0x4EF7, {0xB0, 0x03, 0xE0, 0x69, 0x33, 0x24, 0x90, 0x2E}};
BIND_PROTOCOL_GUID(USER_INTERACTION_PROTOCOL, gUserInteractionProtocolGuid);

/** @file
  The boot manager's platform hook record: a block of board data and
  callbacks that the platform's boot manager publishes as a protocol and
  this driver fills in place at start-up. The boot manager owns the storage
  and every field the driver does not write; the layout below is the one
  both drivers are built with.
**/
#pragma once

#include "platform/Uefi.h"

// 1B1872A5-8765-4AFA-ADCB-8C9E648A2A12: the boot manager's hook record.
inline constexpr EFI_GUID gPlatformBootHooksProtocolGuid = {
    0x1B1872A5, 0x8765, 0x4AFA, {0xAD, 0xCB, 0x8C, 0x9E, 0x64, 0x8A, 0x2A, 0x12}};

// C358B1F8-8A88-40B6-89BB-28ECD6EDDB24: copied into the record for the boot
// manager, which alone knows what it names.
inline constexpr EFI_GUID gPlatformBootHooksGuid = {
    0xC358B1F8, 0x8A88, 0x40B6, {0x89, 0xBB, 0x28, 0xEC, 0xD6, 0xED, 0xDB, 0x24}};

// An entry of the console and early-connect tables; a null path ends a table.
struct PLATFORM_DEVICE_ENTRY {
  const EFI_DEVICE_PATH_PROTOCOL *DevicePath;
  UINT64 Kind;
};
static_assert(sizeof(PLATFORM_DEVICE_ENTRY) == 16);

constexpr UINT64 PLATFORM_DEVICE_CONSOLE_OUTPUT = 1;
constexpr UINT64 PLATFORM_DEVICE_CONSOLE_INPUT = 4;

// Descriptions of boot options that the boot manager reserves for itself;
// the boot option refresh leaves options with them alone.
struct RESERVED_DESCRIPTION_LIST {
  CHAR16 **Descriptions;
  UINTN Count;
};

// Byte sizes of the paths copied into the record.
constexpr UINTN USB_KEYBOARD_PATH_SIZE = 15;
constexpr UINTN PS2_KEYBOARD_PATH_SIZE = 34;
constexpr UINTN PANEL_OUTPUT_PATH_SIZE = 30;
constexpr UINTN SERIAL_TERMINAL_PATH_SIZE = 73;

// Hook slots hold function addresses; each hook's signature is the one the
// boot manager calls it with, given where the hook is defined.
typedef VOID *PLATFORM_HOOK;

#pragma pack(push, 1)
struct PLATFORM_BOOT_HOOKS {
  // The three inline paths lie back to back: the second and third start at
  // odd offsets.
  UINT8 UsbKeyboardPath[USB_KEYBOARD_PATH_SIZE];    // 0x00
  UINT8 Ps2KeyboardPath[PS2_KEYBOARD_PATH_SIZE];    // 0x0F
  UINT8 PanelOutputPath[PANEL_OUTPUT_PATH_SIZE];    // 0x31
  UINT8 Reserved4F;
  const PLATFORM_DEVICE_ENTRY *ConsoleTable;        // 0x50
  const PLATFORM_DEVICE_ENTRY *EarlyConnectTable;   // 0x58
  const EFI_DEVICE_PATH_PROTOCOL *SataControllerPath;  // 0x60
  const EFI_DEVICE_PATH_PROTOCOL *LanControllerPath;   // 0x68
  UINT8 SerialTerminalPath[SERIAL_TERMINAL_PATH_SIZE];  // 0x70
  UINT8 ReservedB9[7];
  PLATFORM_HOOK UsbNetworkDriverHook;               // 0xC0
  PLATFORM_HOOK SetupConsoleInputHook;              // 0xC8
  PLATFORM_HOOK NoOperationHook;                    // 0xD0
  PLATFORM_HOOK BootOptionRefreshHook;              // 0xD8
  EFI_GUID HookGuid;                                // 0xE0
  PLATFORM_HOOK ArmHotkeys;                         // 0xF0
  PLATFORM_HOOK SetupTextConsoleHook;               // 0xF8
  UINT8 FvLegacyRomsValue;                          // 0x100
  UINT8 Reserved101[7];
  PLATFORM_HOOK InstallFvLegacyRomsHook;            // 0x108
  UINT8 CardLegacyRomsValue;                        // 0x110
  UINT8 Reserved111[7];
  PLATFORM_HOOK InstallCardLegacyRomsHook;          // 0x118
  UINT8 SetupEntryValue;                            // 0x120
  UINT8 Reserved121[7];
  PLATFORM_HOOK QuerySetupEntryHook;                // 0x128
  PLATFORM_HOOK ShowMeModeWarningsHook;             // 0x130
  UINT8 Reserved138[0x30];
  RESERVED_DESCRIPTION_LIST *ReservedDescriptions;  // 0x168, the boot manager's
};
#pragma pack(pop)
static_assert(offsetof(PLATFORM_BOOT_HOOKS, Ps2KeyboardPath) == 0x0F);
static_assert(offsetof(PLATFORM_BOOT_HOOKS, PanelOutputPath) == 0x31);
static_assert(offsetof(PLATFORM_BOOT_HOOKS, ConsoleTable) == 0x50);
static_assert(offsetof(PLATFORM_BOOT_HOOKS, SerialTerminalPath) == 0x70);
static_assert(offsetof(PLATFORM_BOOT_HOOKS, UsbNetworkDriverHook) == 0xC0);
static_assert(offsetof(PLATFORM_BOOT_HOOKS, HookGuid) == 0xE0);
static_assert(offsetof(PLATFORM_BOOT_HOOKS, FvLegacyRomsValue) == 0x100);
static_assert(offsetof(PLATFORM_BOOT_HOOKS, InstallCardLegacyRomsHook) == 0x118);
static_assert(offsetof(PLATFORM_BOOT_HOOKS, ShowMeModeWarningsHook) == 0x130);
static_assert(offsetof(PLATFORM_BOOT_HOOKS, ReservedDescriptions) == 0x168);
static_assert(sizeof(PLATFORM_BOOT_HOOKS) == 0x170);

BIND_PROTOCOL_GUID(PLATFORM_BOOT_HOOKS, gPlatformBootHooksProtocolGuid);

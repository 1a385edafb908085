/** @file
  MANAGEABILITY_PROTOCOL (919383DE-EBAC-4924-0194-5259E00D657A): the
  driver's published table of fifteen functions, through which the boot
  manager and the driver's own platform hooks ask what the management engine
  wants from this boot. No member takes an interface pointer and the table
  has no revision field: peers index it by slot.
**/
#pragma once

#include "platform/Uefi.h"

// GetInfo types.
constexpr UINTN MGMT_INFO_TERMINAL_PATH = 1;   // Data: EFI_DEVICE_PATH_PROTOCOL **, a constant path
constexpr UINTN MGMT_INFO_BOOT_OPTIONS = 2;    // Data: UINT16 *, the ASF BootOptions word
constexpr UINTN MGMT_INFO_IS_SOL_DEVICE = 3;   // Data: UINTN * holding a controller handle; 1 or 0 back

// NotifyBootEvent events.
constexpr UINTN MGMT_EVENT_START_BIOS_WATCHDOG = 1;
constexpr UINTN MGMT_EVENT_STOP_WATCHDOG = 2;
constexpr UINTN MGMT_EVENT_SOL_CONNECTING = 3;
constexpr UINTN MGMT_EVENT_START_OS_WATCHDOG = 4;

typedef EFI_STATUS(EFIAPI *MGMT_REFRESH)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
typedef BOOLEAN(EFIAPI *MGMT_GET_INFO)(UINTN Type, VOID *Data);
typedef BOOLEAN(EFIAPI *MGMT_NOTIFY_BOOT_EVENT)(UINTN Event);
typedef BOOLEAN(EFIAPI *MGMT_QUERY)();
typedef EFI_STATUS(EFIAPI *MGMT_BOOT_REMOTE_MEDIA)();
typedef EFI_STATUS(EFIAPI *MGMT_GET_HOTKEY_PROMPT)(UINTN *Index, CHAR16 **Prompt);
typedef EFI_STATUS(EFIAPI *MGMT_HANDLE_HOTKEY)(EFI_KEY_DATA *KeyData);
typedef EFI_STATUS(EFIAPI *MGMT_GET_HOTKEYS)(UINTN *Count, EFI_KEY_DATA **Keys);

struct MANAGEABILITY_PROTOCOL {
  MGMT_REFRESH Refresh;                          // 0
  MGMT_GET_INFO GetInfo;                         // 1
  MGMT_NOTIFY_BOOT_EVENT NotifyBootEvent;        // 2
  MGMT_QUERY IsBootOptionsPresent;               // 3
  MGMT_QUERY QueryRemoteMedia;                   // 4
  MGMT_QUERY QuerySetup;                         // 5
  MGMT_QUERY QueryPause;                         // 6
  MGMT_QUERY QueryHotkeyInhibit;                 // 7
  MGMT_QUERY QueryFlag9;                         // 8
  MGMT_QUERY QueryKeyboardLock;                  // 9
  MGMT_QUERY QuerySol;                           // 10
  MGMT_BOOT_REMOTE_MEDIA BootRemoteMedia;        // 11
  MGMT_GET_HOTKEY_PROMPT GetHotkeyPrompt;        // 12
  MGMT_HANDLE_HOTKEY HandleHotkey;               // 13
  MGMT_GET_HOTKEYS GetHotkeys;                   // 14
};
static_assert(sizeof(MANAGEABILITY_PROTOCOL) == 15 * sizeof(VOID *));

inline constexpr EFI_GUID gManageabilityProtocolGuid = {
    0x919383DE, 0xEBAC, 0x4924, {0x01, 0x94, 0x52, 0x59, 0xE0, 0x0D, 0x65, 0x7A}};

BIND_PROTOCOL_GUID(MANAGEABILITY_PROTOCOL, gManageabilityProtocolGuid);

// The installed manageability protocol after Refresh(gImageHandle, gST),
// asked the way the boot manager asks it; null when it is not installed.
MANAGEABILITY_PROTOCOL *LocateRefreshedManageability();

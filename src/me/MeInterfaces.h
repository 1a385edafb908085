/** @file
  What the management engine's firmware drivers publish and the driver
  reads: the ASF boot options record and its service, the ME's yes/no
  answers about the current boot request, the ME host interface (messages to
  the engine), the boot-path state, the platform configuration table, the
  two GUID HOBs and the ME's variables.

  Every table is declared in slot order; slots the driver never calls are
  kept as opaque pointers so the slots it does call sit where the ME's
  drivers put them.
**/
#pragma once

#include "core/DriverState.h"
#include "platform/Uefi.h"

// ---------------------------------------------------------------------------
// ASF boot options, as the ASF service hands them out (packed, little-endian):
//   0 SubCommand (0x16: boot options present)   1 Version
//   2 IANA enterprise number (4 bytes)           6 SpecialCommand
//   7 SpecialCommandParameter (u16)              9 BootOptions (u16)
//  11 OemParameters (u16)
// ---------------------------------------------------------------------------
#pragma pack(push, 1)
struct ASF_BOOT_OPTIONS {
  UINT8 SubCommand;
  UINT8 Version;
  UINT8 IanaEnterpriseNumber[4];
  UINT8 SpecialCommand;
  UINT16 SpecialCommandParameter;
  UINT16 BootOptions;
  UINT16 OemParameters;
};
#pragma pack(pop)
static_assert(sizeof(ASF_BOOT_OPTIONS) == 13);

constexpr UINT8 ASF_BOOT_OPTIONS_PRESENT = 0x16;

// SpecialCommand values the driver carries out.
constexpr UINT8 ASF_SPECIAL_COMMAND_NETWORK_BOOT = 1;
constexpr UINT8 ASF_SPECIAL_COMMAND_HARD_DRIVE_BOOT = 2;
constexpr UINT8 ASF_SPECIAL_COMMAND_HARD_DRIVE_BOOT_SAFE = 3;
constexpr UINT8 ASF_SPECIAL_COMMAND_CD_DVD_BOOT = 5;

struct ASF_BOOT_OPTIONS_SERVICE;
typedef EFI_STATUS(EFIAPI *ASF_GET_BOOT_OPTIONS)(ASF_BOOT_OPTIONS_SERVICE *This, ASF_BOOT_OPTIONS **AsfBootOptions);

// 45DE9920-CD54-446A-A03C-22E6FBB451E4
struct ASF_BOOT_OPTIONS_SERVICE {
  VOID *Slot0;
  VOID *Slot1;
  VOID *Slot2;
  ASF_GET_BOOT_OPTIONS GetBootOptions;  // 3
};
inline constexpr EFI_GUID gAsfBootOptionsServiceGuid = {
    0x45DE9920, 0xCD54, 0x446A, {0xA0, 0x3C, 0x22, 0xE6, 0xFB, 0xB4, 0x51, 0xE4}};

// ---------------------------------------------------------------------------
// The ME's answers about the boot it was asked for.
// ---------------------------------------------------------------------------
struct ME_BOOT_REQUEST_PROTOCOL;
typedef EFI_STATUS(EFIAPI *ME_BOOT_REQUEST_QUERY)(ME_BOOT_REQUEST_PROTOCOL *This, BOOLEAN *Answer);

// D25DC167-EB6A-432D-6591-BF8029B005BB
struct ME_BOOT_REQUEST_PROTOCOL {
  VOID *Slot0;
  VOID *Slot1;
  ME_BOOT_REQUEST_QUERY IsRemoteMediaRequested;    // 2
  VOID *Slot3;
  ME_BOOT_REQUEST_QUERY IsSecureBootEnforced;      // 4
  VOID *Slot5;
  ME_BOOT_REQUEST_QUERY IsSetupRequested;          // 6
  ME_BOOT_REQUEST_QUERY IsPauseRequested;          // 7
  ME_BOOT_REQUEST_QUERY IsHotkeyInhibitRequested;  // 8
  ME_BOOT_REQUEST_QUERY GetRequestFlag9;           // 9
  ME_BOOT_REQUEST_QUERY IsKeyboardLockRequested;   // 10
  VOID *Slot11;
  ME_BOOT_REQUEST_QUERY IsSolAllowed;              // 12
};
static_assert(offsetof(ME_BOOT_REQUEST_PROTOCOL, IsSolAllowed) == 12 * sizeof(VOID *));
inline constexpr EFI_GUID gMeBootRequestProtocolGuid = {
    0xD25DC167, 0xEB6A, 0x432D, {0x65, 0x91, 0xBF, 0x80, 0x29, 0xB0, 0x05, 0xBB}};

// ---------------------------------------------------------------------------
// The ME host interface: messages to the engine and its status. No member
// takes an interface pointer.
// ---------------------------------------------------------------------------
typedef EFI_STATUS(EFIAPI *ME_SEND_MESSAGE)(UINT32 InterfaceNumber, UINT8 *Message, UINT32 Length,
                                            UINT8 HostAddress, UINT8 MeClientAddress);
typedef EFI_STATUS(EFIAPI *ME_GET_FIRMWARE_STATUS)(UINT32 *FirmwareStatus);
typedef EFI_STATUS(EFIAPI *ME_GET_OPERATING_MODE)(UINT32 *OperatingMode);

// 3C7BC880-41F8-4869-AEFC-870A3ED28299
struct ME_HOST_INTERFACE_PROTOCOL {
  VOID *Slot0;
  VOID *Slot1;
  ME_SEND_MESSAGE SendMessage;                // 2
  VOID *Slot3;
  VOID *Slot4;
  VOID *Slot5;
  VOID *Slot6;
  ME_GET_FIRMWARE_STATUS GetFirmwareStatus;   // 7
  ME_GET_OPERATING_MODE GetOperatingMode;     // 8
};
static_assert(offsetof(ME_HOST_INTERFACE_PROTOCOL, GetOperatingMode) == 8 * sizeof(VOID *));
inline constexpr EFI_GUID gMeHostInterfaceProtocolGuid = {
    0x3C7BC880, 0x41F8, 0x4869, {0xAE, 0xFC, 0x87, 0x0A, 0x3E, 0xD2, 0x82, 0x99}};

// The ASF watchdog messages travel on interface 0 from host address 1 to
// the engine's client 2.
constexpr UINT32 ME_ASF_INTERFACE_NUMBER = 0;
constexpr UINT8 ME_ASF_HOST_ADDRESS = 1;
constexpr UINT8 ME_ASF_CLIENT_ADDRESS = 2;

// ---------------------------------------------------------------------------
// The platform's boot-path state (1: quick boot path).
// ---------------------------------------------------------------------------
typedef EFI_STATUS(EFIAPI *GET_BOOT_PATH_STATE)(UINT32 *State);

// EAF1359E-6C1E-4D1D-AA77-796DDC8827D9
struct BOOT_PATH_STATE_PROTOCOL {
  GET_BOOT_PATH_STATE GetBootPathState;  // 0
};
inline constexpr EFI_GUID gBootPathStateProtocolGuid = {
    0xEAF1359E, 0x6C1E, 0x4D1D, {0xAA, 0x77, 0x79, 0x6D, 0xDC, 0x88, 0x27, 0xD9}};

// ---------------------------------------------------------------------------
// The platform configuration table, whose address is the interface of
// PLATFORM_CONFIG_PROTOCOL (6725E645-4A7F-9969-82EC-D18721DE5A57):
//   a 36-byte header: u16 total size at 2, u16 block count at 30;
//   then the blocks back to back, each with a u16 size at 2 and its GUID at 8.
// The driver's block (3F12AB6B-...) carries a u32 flag word at 28 that the
// driver reads and writes and another driver reads later.
// ---------------------------------------------------------------------------
struct PLATFORM_CONFIG_PROTOCOL;
inline constexpr EFI_GUID gPlatformConfigProtocolGuid = {
    0x6725E645, 0x4A7F, 0x9969, {0x82, 0xEC, 0xD1, 0x87, 0x21, 0xDE, 0x5A, 0x57}};

constexpr UINTN CONFIG_TABLE_HEADER_SIZE = 36;
constexpr UINTN CONFIG_TABLE_TOTAL_SIZE_OFFSET = 2;
constexpr UINTN CONFIG_TABLE_BLOCK_COUNT_OFFSET = 30;
constexpr UINTN CONFIG_BLOCK_SIZE_OFFSET = 2;
constexpr UINTN CONFIG_BLOCK_GUID_OFFSET = 8;
constexpr UINTN CONFIG_BLOCK_FLAGS_OFFSET = 28;
// The part of a block the driver reads: header, GUID and flag word.
constexpr UINTN CONFIG_BLOCK_READ_SIZE = 36;

inline constexpr EFI_GUID gManageabilityConfigBlockGuid = {
    0x3F12AB6B, 0xB04D, 0x4824, {0xBF, 0xB6, 0x3E, 0xE7, 0x5D, 0x02, 0x0B, 0x84}};

// The flag word of MANAGEABILITY_CONFIG_BLOCK.
constexpr UINT32 MGMT_CONFIG_CIRA_REQUESTED = 0x8;
constexpr UINT32 MGMT_CONFIG_WATCHDOG_ALLOWED = 0x10;
constexpr UINT32 MGMT_CONFIG_ME_SETUP_CONFIRMED = 0x800;
constexpr UINT32 MGMT_CONFIG_CIRA_PROMPT_OFF = 0x1000;

// ---------------------------------------------------------------------------
// GUID HOBs. Offsets count from the start of the HOB's data (after its
// 24-byte GUID HOB header).
// ---------------------------------------------------------------------------
// MANAGEABILITY_HOB: u8 flags at 28, u16 OS watchdog timeout at 32, u16 BIOS
// watchdog timeout at 34.
inline constexpr EFI_GUID gManageabilityHobGuid = {
    0x703EB2CD, 0x5CA8, 0x4233, {0x9D, 0xA3, 0x0D, 0x2D, 0x57, 0xE6, 0x73, 0x34}};
constexpr UINTN MGMT_HOB_FLAGS_OFFSET = 28;
constexpr UINTN MGMT_HOB_OS_TIMEOUT_OFFSET = 32;
constexpr UINTN MGMT_HOB_BIOS_TIMEOUT_OFFSET = 34;
constexpr UINTN MGMT_HOB_DATA_SIZE = 36;
constexpr UINT8 MGMT_HOB_HOTKEYS_ALLOWED = 0x1;
constexpr UINT8 MGMT_HOB_WATCHDOG_BITS = 0x6;

// ME firmware information: u32 at 28 whose bits 8..11 are the firmware kind.
inline constexpr EFI_GUID gMeFirmwareInfoHobGuid = {
    0x992C52C8, 0xBC01, 0x4ECD, {0x20, 0xBF, 0xF9, 0x57, 0x16, 0x0E, 0x9E, 0xF7}};
constexpr UINTN ME_FW_INFO_WORD_OFFSET = 28;
constexpr UINTN ME_FW_INFO_DATA_SIZE = 32;
// The firmware kind assumed without the HOB: ME_FIRMWARE_KIND_DEFAULT
// (core/DriverState.h, whose reset value it is).

// ---------------------------------------------------------------------------
// Variables.
// ---------------------------------------------------------------------------
// "MeBiosExtensionSetup", 26 bytes: byte 10 bit 0 serial-over-LAN allowed,
// byte 13 = 1 CIRA offered.
inline constexpr EFI_GUID gMeBiosExtensionSetupGuid = {
    0xAF013532, 0xC828, 0x4FBD, {0x20, 0xAE, 0xFE, 0xE6, 0xAF, 0xBE, 0xDD, 0x4E}};
// Its size, ME_BIOS_EXTENSION_SETUP_SIZE, is in core/DriverState.h, which
// holds the cached copy.
constexpr UINTN MEBX_SOL_BYTE = 10;
constexpr UINTN MEBX_CIRA_BYTE = 13;

// "MeOptions" (platform vendor GUID), 42 bytes: byte 1 non-zero selects the
// VT100+ terminal for serial-over-LAN.
constexpr UINTN ME_OPTIONS_SIZE = 42;
constexpr UINTN ME_OPTIONS_TERMINAL_BYTE = 1;

// "SecureBootEnable", 1 byte: 1 = Secure Boot on.
inline constexpr EFI_GUID gSecureBootEnableGuid = {
    0xF0A30BC7, 0xAF08, 0x4556, {0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44}};
// "RestoreBootSettings", 1 byte: 1 = Secure Boot was switched off for a
// remote-media boot and is to be switched on again.
inline constexpr EFI_GUID gRestoreBootSettingsGuid = {
    0x118B3C6F, 0x98D6, 0x4D05, {0x96, 0xB2, 0x90, 0xE4, 0xCB, 0xB7, 0x40, 0x34}};

// ---------------------------------------------------------------------------
// Markers: protocols installed with a null interface, found by presence.
// ---------------------------------------------------------------------------
// The ME needs a full boot: the platform leaves its quick boot path.
inline constexpr EFI_GUID gFullBootPathMarkerGuid = {
    0x43B3C11F, 0x2B67, 0x4261, {0xAE, 0x45, 0x7B, 0x81, 0xD2, 0x31, 0x00, 0x67}};
// The serial-over-LAN console is being connected.
inline constexpr EFI_GUID gSolConsoleMarkerGuid = {
    0x1EB375B8, 0x384D, 0x4393, {0x80, 0x1B, 0xA4, 0x89, 0xFF, 0x92, 0xEC, 0x23}};
// Installed by drivers that want the ASF watchdog stopped.
inline constexpr EFI_GUID gWatchdogStopTriggerGuid = {
    0x71202EEE, 0x5F53, 0x40D9, {0xAB, 0x3D, 0x9E, 0x0C, 0x26, 0xD9, 0x66, 0x57}};

BIND_PROTOCOL_GUID(ASF_BOOT_OPTIONS_SERVICE, gAsfBootOptionsServiceGuid);
BIND_PROTOCOL_GUID(ME_BOOT_REQUEST_PROTOCOL, gMeBootRequestProtocolGuid);
BIND_PROTOCOL_GUID(ME_HOST_INTERFACE_PROTOCOL, gMeHostInterfaceProtocolGuid);
BIND_PROTOCOL_GUID(BOOT_PATH_STATE_PROTOCOL, gBootPathStateProtocolGuid);
BIND_PROTOCOL_GUID(PLATFORM_CONFIG_PROTOCOL, gPlatformConfigProtocolGuid);

// ---------------------------------------------------------------------------
// SETUP_ENTRY_CHECK_PROTOCOL (A930F125-C24E-4E80-AB2A-109C7F9C1953): another
// driver's confirmation that a setup entry may go ahead. Its members take no
// interface pointer and return EFI_SUCCESS to confirm: slot 0 for the
// firmware's own setup, slot 5 for the ME's setup.
// ---------------------------------------------------------------------------
typedef EFI_STATUS(EFIAPI *SETUP_ENTRY_CHECK)();

struct SETUP_ENTRY_CHECK_PROTOCOL {
  SETUP_ENTRY_CHECK ConfirmFirmwareSetup;  // 0
  VOID *Slot1;
  VOID *Slot2;
  VOID *Slot3;
  VOID *Slot4;
  SETUP_ENTRY_CHECK ConfirmMeSetup;  // 5
};

inline constexpr EFI_GUID gSetupEntryCheckProtocolGuid = {
    0xA930F125, 0xC24E, 0x4E80, {0xAB, 0x2A, 0x10, 0x9C, 0x7F, 0x9C, 0x19, 0x53}};
BIND_PROTOCOL_GUID(SETUP_ENTRY_CHECK_PROTOCOL, gSetupEntryCheckProtocolGuid);

/** @file
  ASF watchdog start and stop messages to the management engine.
**/
#include "me/AsfWatchdog.h"

#include "me/MePlatformData.h"

// Firmware status bits 7 and 8 may be set while the ME takes ASF messages;
// any other bit means it is not ready for them.
static constexpr UINT32 ME_FW_STATUS_IGNORED_BITS = 0x180;

// ASF watchdog messages: command, byte count, sub-command, version.
static constexpr UINT8 ASF_COMMAND_MANAGEMENT_CONTROL = 0x02;
static constexpr UINT8 ASF_SUBCOMMAND_START_WATCHDOG = 0x13;
static constexpr UINT8 ASF_SUBCOMMAND_STOP_WATCHDOG = 0x14;
static constexpr UINT8 ASF_VERSION = 0x10;
static constexpr UINTN ASF_START_MESSAGE_SIZE = 20;
static constexpr UINTN ASF_STOP_MESSAGE_SIZE = 4;

BOOLEAN IsWatchdogEnabled() {
  if (EFI_ERROR(GetManageabilityHob())) {
    return FALSE;
  }
  // Without the configuration block the flags read 0: not allowed.
  return (ReadManageabilityConfigFlags() & MGMT_CONFIG_WATCHDOG_ALLOWED) != 0 &&
         (ManageabilityHobFlags() & MGMT_HOB_WATCHDOG_BITS) == MGMT_HOB_WATCHDOG_BITS;
}

// The ME host interface when the ME is in normal mode with a clean firmware
// status; null otherwise.
static ME_HOST_INTERFACE_PROTOCOL *MeAcceptingWatchdog() {
  ME_HOST_INTERFACE_PROTOCOL *Heci = nullptr;
  if (EFI_ERROR(LocateProtocol(&Heci))) {
    return nullptr;
  }
  UINT32 Mode = 0;
  if (EFI_ERROR(Heci->GetOperatingMode(&Mode)) || Mode != 0) {
    return nullptr;
  }
  UINT32 Status = 0;
  if (EFI_ERROR(Heci->GetFirmwareStatus(&Status)) || (Status & ~ME_FW_STATUS_IGNORED_BITS) != 0) {
    return nullptr;
  }
  return Heci;
}

static VOID SendAsfMessage(ME_HOST_INTERFACE_PROTOCOL *Heci, UINT8 *Message, UINTN Length) {
  // The ME's answer changes nothing for the boot.
  Heci->SendMessage(ME_ASF_INTERFACE_NUMBER, Message, static_cast<UINT32>(Length), ME_ASF_HOST_ADDRESS,
                    ME_ASF_CLIENT_ADDRESS);
}

VOID StartAsfWatchdog(BOOLEAN IsOsTimer) {
  if (!IsWatchdogEnabled()) {
    return;
  }
  UINT16 Timeout = ManageabilityHobTimeout(IsOsTimer);
  if (Timeout == 0) {
    return;
  }
  ME_HOST_INTERFACE_PROTOCOL *Heci = MeAcceptingWatchdog();
  if (Heci == nullptr) {
    return;
  }
  UINT8 Message[ASF_START_MESSAGE_SIZE] = {
      ASF_COMMAND_MANAGEMENT_CONTROL,
      ASF_START_MESSAGE_SIZE - 2,  // bytes that follow the count
      ASF_SUBCOMMAND_START_WATCHDOG,
      ASF_VERSION,
      static_cast<UINT8>(Timeout & 0xFF),
      static_cast<UINT8>(Timeout >> 8),
      0x23,                               // event sensor type
      0x6F,                               // event type
      0x00,                               // event offset
      static_cast<UINT8>(IsOsTimer ? 0x48 : 0x00),  // event source type
      0x10,                               // event severity
      0xFF,                               // sensor device
      0xFF,                               // sensor number
      0x00,                               // entity
      0x00,                               // entity instance
      0x40,                               // event data 1
      static_cast<UINT8>(IsOsTimer ? 4 : 2),  // event data 2
      0x00, 0x00, 0x00,                   // event data 3 to 5
  };
  SendAsfMessage(Heci, Message, sizeof(Message));
}

VOID StopAsfWatchdog() {
  if (!IsWatchdogEnabled()) {
    return;
  }
  ME_HOST_INTERFACE_PROTOCOL *Heci = MeAcceptingWatchdog();
  if (Heci == nullptr) {
    return;
  }
  UINT8 Message[ASF_STOP_MESSAGE_SIZE] = {
      ASF_COMMAND_MANAGEMENT_CONTROL,
      ASF_STOP_MESSAGE_SIZE - 2,
      ASF_SUBCOMMAND_STOP_WATCHDOG,
      ASF_VERSION,
  };
  SendAsfMessage(Heci, Message, sizeof(Message));
}

/** @file
  Writes to the keyboard controller with bounded waits.
**/
#include "platform/KeyboardController.h"

// Waits while Bit is set in the status register.
static EFI_STATUS WaitWhileStatusBit(UINT8 Bit) {
  for (UINTN Poll = 0; Poll < KBC_WAIT_POLLS; Poll++) {
    if ((IoRead8(KBC_STATUS_PORT) & Bit) == 0) {
      return EFI_SUCCESS;
    }
    gBS->Stall(KBC_WAIT_STALL_US);
  }
  return EFI_TIMEOUT;
}

// Writes Value to Port once Bit has cleared in the status register.
static EFI_STATUS WriteWhenClear(UINT8 Bit, UINT16 Port, UINT8 Value) {
  EFI_STATUS Status = WaitWhileStatusBit(Bit);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  IoWrite8(Port, Value);
  return EFI_SUCCESS;
}

EFI_STATUS KbcWriteCommand(UINT8 Command) { return WriteWhenClear(KBC_STATUS_OUTPUT_FULL, KBC_STATUS_PORT, Command); }

EFI_STATUS KbcWriteData(UINT8 Data) { return WriteWhenClear(KBC_STATUS_INPUT_FULL, KBC_DATA_PORT, Data); }

VOID PressSpaceKey() {
  KbcWriteCommand(KBC_COMMAND_WRITE_KEYBOARD_OUTPUT);
  KbcWriteData(KBC_SCAN_CODE_SPACE);
}

/** @file
  Reading the ME status word and the warnings it calls for.
**/
#include "hooks/MeModeWarnings.h"

// The ME's first host interface, PCI 0:16.0.
static constexpr UINTN ME_HECI_BUS = 0;
static constexpr UINTN ME_HECI_DEVICE = 0x16;
static constexpr UINTN ME_HECI_FUNCTION = 0;
static constexpr UINTN PCI_DEVICE_ID_OFFSET = 0x02;
static constexpr UINTN ME_STATUS_OFFSET = 0x40;
static constexpr UINT16 DEVICE_HIDDEN = 0xFFFF;

// Fields of the status word.
static constexpr UINT32 CurrentState(UINT32 Word) { return Word & 0xF; }
static constexpr BOOLEAN Manufacturing(UINT32 Word) { return (Word & 0x10) != 0; }
static constexpr UINT32 ErrorCode(UINT32 Word) { return (Word >> 12) & 0xF; }
static constexpr UINT32 OperationMode(UINT32 Word) { return (Word >> 16) & 0xF; }

static constexpr UINT32 MODE_EXEMPT = 2;
static constexpr UINT32 MODE_SOFT_TEMPORARY_DISABLE = 3;
static constexpr UINT32 MODE_SECURITY_OVERRIDE_JUMPER = 4;
static constexpr UINT32 MODE_SECURITY_OVERRIDE_HOST = 5;
// The one combination that carries the manufacturing flag without being
// an uncommitted machine: current state 4 with error code 2 in mode 2.
static constexpr UINT32 EXEMPT_STATE = 4;
static constexpr UINT32 EXEMPT_ERROR_CODE = 2;

static constexpr UINTN FORBIDDEN_UNLOCK_STALL_US = 5000000;

BOOLEAN ReadMeStatusWord(UINT32 *StatusWord) {
  UINTN Device = PciExpressAddress(ME_HECI_BUS, ME_HECI_DEVICE, ME_HECI_FUNCTION, 0);
  if (PciExpressRead16(Device + PCI_DEVICE_ID_OFFSET) != DEVICE_HIDDEN) {
    *StatusWord = PciExpressRead32(Device + ME_STATUS_OFFSET);
    return TRUE;
  }
  const UINT8 *Saved = FindGuidHobData(&gMeStatusHobGuid, sizeof(UINT32));
  if (Saved == nullptr) {
    return FALSE;
  }
  *StatusWord = ReadUnaligned32(Saved);
  return TRUE;
}

// The warnings are plain ASCII: kept narrow in the image and widened for
// the console as they are shown (the longest has 94 characters).
static constexpr UINTN LONGEST_WARNING_CHARS = 100;

static VOID Print(const CHAR8 *Message) {
  CHAR16 Line[LONGEST_WARNING_CHARS + 1];
  TEXT_BUFFER Out = StartText(Line, sizeof(Line));
  AppendAsciiText(Out, Message);
  gST->ConOut->OutputString(gST->ConOut, Line);
}

// A machine whose manufacturing flag is still set, except in the mode-4
// unlock (told of separately) and the one exempt combination.
static BOOLEAN IsUncommitted(UINT32 Word) {
  if (!Manufacturing(Word) || OperationMode(Word) == MODE_SECURITY_OVERRIDE_JUMPER) {
    return FALSE;
  }
  return !(CurrentState(Word) == EXEMPT_STATE && ErrorCode(Word) == EXEMPT_ERROR_CODE &&
           OperationMode(Word) == MODE_EXEMPT);
}

static BOOLEAN IsUnlockPermitted() {
  ME_UNLOCK_PERMISSION_PROTOCOL *Permission = nullptr;
  return !EFI_ERROR(LocateProtocol(&Permission)) && Permission != nullptr && Permission->IsUnlockPermitted();
}

// The jumper unlock. Without the platform's permission the machine must not
// run with an unlocked ME: it says so and powers off.
static VOID WarnUnlockedByJumper(UINT32 Word) {
  if (!IsUnlockPermitted()) {
    Print("ME Unlock is forbidden in production mode.\r");
    gBS->Stall(FORBIDDEN_UNLOCK_STALL_US);
    ResetPlatform(EfiResetShutdown);
  }
  Print(Manufacturing(Word) ? "Asserted HDA_SDO.\r"
                            : "HDA_SDO. To lock SPI, do global reset or remove AC & DC then boot after updating "
                              "SPI.\r");
}

EFI_STATUS EFIAPI ShowMeModeWarningsHook() {
  UINT32 Word = 0;
  if (!ReadMeStatusWord(&Word) || Word == 0) {
    return EFI_NOT_FOUND;
  }
  if (IsUncommitted(Word)) {
    Print("WARNING!! - Machine is not in committed state!\r");
  }
  switch (OperationMode(Word)) {
    case MODE_SOFT_TEMPORARY_DISABLE:
      Print("Soft Temporary Disable. To enable ME, check Active Management (AMT) option in F10 Setup\r");
      break;
    case MODE_SECURITY_OVERRIDE_JUMPER:
      WarnUnlockedByJumper(Word);
      break;
    case MODE_SECURITY_OVERRIDE_HOST:
      Print("HMRFPO Enable MEI. To lock ME, do global reset or remove AC & DC then boot after updating ME.\r");
      break;
    default:
      break;
  }
  return EFI_NOT_FOUND;
}

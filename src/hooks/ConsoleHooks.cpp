/** @file
  The console-input and text-console hooks.
**/
#include "hooks/ConsoleHooks.h"

#include "console/ConsoleReady.h"
#include "console/ConsoleVariables.h"
#include "core/ManageabilityProtocol.h"
#include "hooks/BoardDevicePaths.h"
#include "me/MeStatus.h"

// Two independent entry points prepare the consoles. One edits the ConIn variable by boot path and
// arms a notification for later work; the other lets event-group listeners run, then fits the text
// mode to serial-over-LAN. Failures along the way are not reported to the caller.
static constexpr UINTN SOL_COLUMNS = 80;
static constexpr UINTN SOL_ROWS = 24;

VOID EFIAPI SetupConsoleInputHook() {
  if (IsQuickBootPath()) {
    // The second argument is the path to add, the third the path to remove.
    UpdateConsoleVariable(CONSOLE_CON_IN, nullptr, Ps2KeyboardSecondPath());
  } else {
    UpdateConsoleVariable(CONSOLE_CON_IN, Ps2KeyboardSecondPath(), nullptr);
    UpdateConsoleVariable(CONSOLE_CON_IN, TouchPanelPath(), nullptr);
  }
  VOID *Registration = nullptr;
  CreateProtocolNotifyEvent(&gConsoleReadyProtocolGuid, TPL_CALLBACK, OnConsoleReady, nullptr, &Registration);
}

// 80x24 as soon as it is found, else the last other 80-column mode; FALSE
// when there is no 80-column mode at all.
static BOOLEAN ChooseSolMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console, UINTN *Chosen) {
  BOOLEAN Found = FALSE;
  for (UINTN Mode = 0; Mode < static_cast<UINTN>(Console->Mode->MaxMode); Mode++) {
    UINTN Columns = 0, Rows = 0;
    // Mode numbers below MaxMode can have gaps, such as an unsupported mode 1, so a failed query
    // skips only that mode.
    if (EFI_ERROR(Console->QueryMode(Console, Mode, &Columns, &Rows)) || Columns != SOL_COLUMNS) {
      continue;
    }
    *Chosen = Mode;
    // With 80x25, 80x50 and 100x31 as modes 0 to 2, Chosen ends as 1.
    Found = TRUE;
    if (Rows == SOL_ROWS) {
      break;
    }
  }
  return Found;
}

VOID EFIAPI SetupTextConsoleHook() {
  SignalEventGroup(&gTextConsoleSetupGroupGuid, TPL_NOTIFY);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = gST->ConOut;
  if (Console == nullptr || Console->Mode == nullptr) {
    return;
  }
  MANAGEABILITY_PROTOCOL *Manageability = LocateRefreshedManageability();
  if (Manageability == nullptr || !Manageability->QuerySol()) {
    return;
  }
  UINTN Chosen = 0;
  // SetMode clears the screen, so a mode already in use is left alone.
  if (ChooseSolMode(Console, &Chosen) && Chosen != static_cast<UINTN>(Console->Mode->Mode)) {
    Console->SetMode(Console, Chosen);
  }
}

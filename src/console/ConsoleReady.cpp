/** @file
  The console-ready notification.
**/
#include "console/ConsoleReady.h"

#include "console/ConsoleInputLock.h"
#include "console/ConsoleVariables.h"
#include "core/ManageabilityProtocol.h"

static constexpr UINT8 kSolConsoles[] = {CONSOLE_CON_IN, CONSOLE_CON_OUT, CONSOLE_ERR_OUT};

VOID EFIAPI OnConsoleReady(EFI_EVENT, VOID *) {
  MANAGEABILITY_PROTOCOL *Manageability = LocateRefreshedManageability();
  if (Manageability == nullptr) {
    return;
  }
  UpdateConsoleInputLock(&gConsoleInputLockGuid,
                         Manageability->QueryKeyboardLock() ? EmptyDevicePathList : nullptr);

  EFI_DEVICE_PATH_PROTOCOL *Terminal = nullptr;
  if (!Manageability->GetInfo(MGMT_INFO_TERMINAL_PATH, &Terminal)) {
    return;
  }
  // With serial-over-LAN the terminal joins the console lists, else it
  // leaves them.
  const EFI_DEVICE_PATH_PROTOCOL *Add = nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *Remove = Terminal;
  if (Manageability->QuerySol()) {
    // The ME's console code is told before the terminal joins the lists.
    Manageability->NotifyBootEvent(MGMT_EVENT_SOL_CONNECTING);
    Add = Terminal;
    Remove = nullptr;
  }
  for (UINT8 Console : kSolConsoles) {
    UpdateConsoleVariable(Console, Add, Remove);
  }
}

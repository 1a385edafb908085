/** @file
  A UEFI application that plays the platform's boot manager inside OVMF.

  OVMF boots it as the removable-media default file \EFI\BOOT\BOOTX64.EFI.
  It installs the stand-ins of the platform's other drivers, loads and starts
  ManageabilityDxe.efi from its own volume, runs every group of checks, prints
  a summary and powers the machine off, so QEMU ends by itself.
**/
#include "CheckGroups.h"
#include "DriverLoad.h"
#include "Report.h"

extern "C" EFI_STATUS EFIAPI BootManagerMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  InitializeFirmwareServices(ImageHandle, SystemTable);
  // The firmware arms a five-minute watchdog before it starts a boot option;
  // the checks must not be cut short by it.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  PrintLine(u"INFO BootManagerApp: playing the platform boot manager");

  BOOT_MANAGER_CONTEXT Context;
  Context.ImageHandle = ImageHandle;
  for (UINTN Index = 0; Index < gCheckGroupCount; Index++) {
    if (gCheckGroups[Index].InstallStandIns != nullptr) {
      PrintLine(u"INFO stand-ins: %a", gCheckGroups[Index].Name);
      gCheckGroups[Index].InstallStandIns(Context);
    }
  }
  LoadAndStartDriver(Context);
  for (UINTN Index = 0; Context.DriverStarted && Index < gCheckGroupCount; Index++) {
    if (gCheckGroups[Index].RunChecks != nullptr) {
      PrintLine(u"INFO checks: %a", gCheckGroups[Index].Name);
      gCheckGroups[Index].RunChecks(Context);
    }
  }
  const UINTN Failed = PrintSummary();

  gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return Failed == 0 ? EFI_SUCCESS : EFI_ABORTED;  // only if the reset returned
}

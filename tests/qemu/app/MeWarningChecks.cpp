/** @file
  The ME operating-mode warnings hook in real firmware, called through the
  boot manager's hook record. QEMU's machine has no ME, and its PCI Express
  configuration window is not at the board's 0xF8000000 (OVMF programs its
  own base): the ME host interface's device ID there reads 0, not the all
  ones of a hidden function, so the hook reads a status word of 0, prints
  nothing and returns EFI_NOT_FOUND.
**/
#include "CheckGroups.h"
#include "Report.h"
#include "core/PlatformBootHooks.h"

VOID RunMeWarningChecks(BOOT_MANAGER_CONTEXT &) {
  PLATFORM_BOOT_HOOKS *Record = nullptr;
  if (!CheckStatus("warnings.hook-record", LocateProtocol(&Record))) {
    return;
  }
  auto Hook = reinterpret_cast<EFI_STATUS(EFIAPI *)()>(Record->ShowMeModeWarningsHook);
  if (!Check("warnings.hook-stored", Hook != nullptr, u"no hook at 0x130")) {
    return;
  }
  PrintLine(u"INFO warnings: ME host interface device ID 0x%x, status word 0x%x",
            PciExpressRead16(PciExpressAddress(0, 0x16, 0, 0x02)), PciExpressRead32(PciExpressAddress(0, 0x16, 0, 0x40)));
  CheckStatus("warnings.hook-status", Hook(), EFI_NOT_FOUND);
}

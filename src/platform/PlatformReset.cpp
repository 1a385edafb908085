/** @file
  The platform reset that never returns.
**/
#include "PlatformReset.h"

#include "Globals.h"

[[noreturn]] VOID ResetPlatform(EFI_RESET_TYPE Type) {
  for (;;) {
    gRT->ResetSystem(Type, EFI_SUCCESS, 0, nullptr);
    __asm__ volatile("pause");
  }
}

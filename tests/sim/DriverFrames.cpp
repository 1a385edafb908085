/** @file
  Driver-style callers for the simulator's tests (freestanding code).
**/
#include "DriverFrames.h"

// Makes boot and runtime service calls through the system table each caller passes in, for tests
// that watch how the simulator handles resets, notifications and pool use. ResetFromNotification
// stores the table in this global before it signals, because the event has a null context and
// ResetNotify has no other route to the services.
static EFI_SYSTEM_TABLE *gResetTable;

// The driver spins after ResetSystem, which never returns.
static void SpinForever() {
  for (;;) {
    // The volatile asm counts as a side effect, so the compiler may not treat the endless loop as
    // removable.
    __asm__ volatile("");
  }
}

extern "C" EFI_STATUS EFIAPI ResetFromDriverCode(EFI_SYSTEM_TABLE *SystemTable, EFI_RESET_TYPE Type) {
  VOID *Block = nullptr;
  SystemTable->BootServices->AllocatePool(EfiBootServicesData, 64, &Block);
  SystemTable->RuntimeServices->ResetSystem(Type, EFI_SUCCESS, 0, nullptr);
  SpinForever();
  return EFI_SUCCESS;
}

static VOID EFIAPI ResetNotify(EFI_EVENT, VOID *) {
  gResetTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  SpinForever();
}

extern "C" EFI_STATUS EFIAPI ResetFromNotification(EFI_SYSTEM_TABLE *SystemTable) {
  gResetTable = SystemTable;
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status =
      SystemTable->BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &ResetNotify, nullptr, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return SystemTable->BootServices->SignalEvent(Event);
}

extern "C" EFI_STATUS EFIAPI AllocateAndFree(EFI_SYSTEM_TABLE *SystemTable, UINTN Count) {
  VOID *Blocks[16] = {};
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Made = 0;
  // Made rises only after a success: if the third allocation fails, Made is 2 and blocks 0 and 1
  // are freed. A Count above 16 stops at the size of Blocks.
  for (; Made < Count && Made < 16; Made++) {
    Status = SystemTable->BootServices->AllocatePool(EfiBootServicesData, 8 * (Made + 1), &Blocks[Made]);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  for (UINTN Index = 0; Index < Made; Index++) {
    SystemTable->BootServices->FreePool(Blocks[Index]);
  }
  return Status;
}

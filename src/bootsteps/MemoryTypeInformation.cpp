/** @file
  Updating the memory-type statistics before a boot-category option.
**/
#include "bootsteps/MemoryTypeInformation.h"

#include "bootsteps/BootStatusCode.h"
#include "core/PlatformPcd.h"

// NON_VOLATILE | BOOTSERVICE_ACCESS: the variable is for the firmware only.
constexpr UINT32 MEMORY_TYPE_INFORMATION_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

UINT32 NextMemoryTypeBinSize(UINT32 Previous, UINT32 Current, BOOLEAN DefaultSettings) {
  // Unsigned 32-bit arithmetic as the platform's other firmware does it: a
  // bin grows by a quarter of this boot's use, and with default settings it
  // also shrinks to that when this boot used much less.
  UINT32 Grown = Current + (Current >> 2);
  UINT32 Next = Previous;
  if (Current > Previous || (DefaultSettings && Current + (Current >> 1) < Previous)) {
    Next = Grown;
  }
  if (Next >= 1 && Next <= 3) {
    Next = 4;
  }
  return Next;
}

// "MemoryTypeInformation" exists when a size query answers BUFFER_TOO_SMALL.
static BOOLEAN MemoryTypeVariableExists() {
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable(MEMORY_TYPE_INFORMATION_NAME, &gMemoryTypeInformationGuid, nullptr, &Size,
                                       nullptr);
  return Status == EFI_BUFFER_TOO_SMALL;
}

// The entry of Type in the current array, or null.
static const MEMORY_TYPE_INFORMATION *FindCurrentEntry(const MEMORY_TYPE_INFORMATION *Current, UINT32 Type) {
  for (UINTN Index = 0; Index < MEMORY_TYPE_INFORMATION_MAX_ENTRIES; Index++) {
    if (Current[Index].Type == MEMORY_TYPE_INFORMATION_END) {
      return nullptr;
    }
    if (Current[Index].Type == Type) {
      return &Current[Index];
    }
  }
  return nullptr;
}

// Moves each previous bin towards this boot's use; TRUE when one changed.
// The walk stays within the HOB's data, whether or not it holds an end
// entry.
static BOOLEAN AdjustBins(MEMORY_TYPE_INFORMATION *Previous, UINTN PreviousCount,
                          const MEMORY_TYPE_INFORMATION *Current, BOOLEAN DefaultSettings) {
  BOOLEAN Changed = FALSE;
  for (UINTN Index = 0; Index < PreviousCount && Previous[Index].Type != MEMORY_TYPE_INFORMATION_END; Index++) {
    const MEMORY_TYPE_INFORMATION *Used = FindCurrentEntry(Current, Previous[Index].Type);
    if (Used == nullptr) {
      continue;
    }
    UINT32 Next = NextMemoryTypeBinSize(Previous[Index].NumberOfPages, Used->NumberOfPages, DefaultSettings);
    if (Next != Previous[Index].NumberOfPages) {
      Previous[Index].NumberOfPages = Next;
      Changed = TRUE;
    }
  }
  return Changed;
}

VOID UpdateMemoryTypeInformation() {
  EFI_BOOT_MODE BootMode = GetBootModeHob();
  if (BootMode == BOOT_IN_RECOVERY_MODE) {
    return;
  }
  BOOLEAN DefaultSettings = BootMode == BOOT_WITH_DEFAULT_SETTINGS;
  // With default settings the stored statistics are not trusted.
  BOOLEAN VariableExists = !DefaultSettings && MemoryTypeVariableExists();

  VOID *CurrentTable = nullptr;
  if (EFI_ERROR(GetSystemConfigurationTable(&gMemoryTypeInformationGuid, &CurrentTable)) || CurrentTable == nullptr) {
    return;
  }
  VOID *Hob = GetFirstGuidHob(&gMemoryTypeInformationGuid);
  if (Hob == nullptr) {
    return;
  }
  auto *Previous = static_cast<MEMORY_TYPE_INFORMATION *>(GetGuidHobData(Hob));
  UINTN DataSize = GetGuidHobDataSize(Hob);
  // A HOB without a single entry holds no statistics; writing its empty data
  // would delete the variable.
  if (DataSize < sizeof(MEMORY_TYPE_INFORMATION)) {
    return;
  }
  BOOLEAN Changed = AdjustBins(Previous, DataSize / sizeof(MEMORY_TYPE_INFORMATION),
                               static_cast<const MEMORY_TYPE_INFORMATION *>(CurrentTable), DefaultSettings);
  if (!Changed && VariableExists) {
    return;
  }
  EFI_STATUS Status = SetVariableAndReport(MEMORY_TYPE_INFORMATION_NAME, &gMemoryTypeInformationGuid,
                                           MEMORY_TYPE_INFORMATION_ATTRIBUTES, DataSize, Previous);
  if (EFI_ERROR(Status) || !VariableExists) {
    return;
  }
  if (PiPcdGetBoolToken(&gMemoryTypeResetTokenSpaceGuid, PI_PCD_TOKEN_MEMORY_TYPE_COLD_RESET)) {
    ResetPlatform(EfiResetCold);
  }
}

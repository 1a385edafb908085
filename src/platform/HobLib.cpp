/** @file
  HOB list walking. The list was built by the PEI phase; a HOB whose length
  cannot even hold its header would make the walk loop or run away, so the
  walk ends there as it does at the end-of-list HOB.
**/
#include "HobLib.h"

#include "Globals.h"
#include "MemoryLib.h"

namespace {

const EFI_HOB_GENERIC_HEADER *HeaderOf(const VOID *Hob) { return static_cast<const EFI_HOB_GENERIC_HEADER *>(Hob); }

BOOLEAN IsGuidHobFor(const EFI_HOB_GENERIC_HEADER *Hob, const EFI_GUID *Guid) {
  if (Hob->HobType != EFI_HOB_TYPE_GUID_EXTENSION || Hob->HobLength < sizeof(EFI_HOB_GUID_TYPE)) {
    return FALSE;
  }
  return CompareGuid(&reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob)->Name, Guid);
}

}  // namespace

VOID *GetNextGuidHob(const EFI_GUID *Guid, const VOID *HobStart) {
  const EFI_HOB_GENERIC_HEADER *Hob = HeaderOf(HobStart);
  while (Hob != nullptr && Hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST &&
         Hob->HobLength >= sizeof(EFI_HOB_GENERIC_HEADER)) {
    if (IsGuidHobFor(Hob, Guid)) {
      return const_cast<EFI_HOB_GENERIC_HEADER *>(Hob);
    }
    Hob = HeaderOf(reinterpret_cast<const UINT8 *>(Hob) + Hob->HobLength);
  }
  return nullptr;
}

VOID *GetFirstGuidHob(const EFI_GUID *Guid) { return GetNextGuidHob(Guid, gHobList); }

VOID *GetGuidHobData(const VOID *GuidHob) {
  return const_cast<UINT8 *>(static_cast<const UINT8 *>(GuidHob) + sizeof(EFI_HOB_GUID_TYPE));
}

UINTN GetGuidHobDataSize(const VOID *GuidHob) {
  const UINTN Length = HeaderOf(GuidHob)->HobLength;
  return Length > sizeof(EFI_HOB_GUID_TYPE) ? Length - sizeof(EFI_HOB_GUID_TYPE) : 0;
}

const UINT8 *FindGuidHobData(const EFI_GUID *Guid, UINTN MinSize) {
  const VOID *Hob = GetFirstGuidHob(Guid);
  if (Hob == nullptr || GetGuidHobDataSize(Hob) < MinSize) {
    return nullptr;
  }
  return static_cast<const UINT8 *>(GetGuidHobData(Hob));
}

EFI_BOOT_MODE GetBootModeHob() {
  const EFI_HOB_GENERIC_HEADER *Hob = HeaderOf(gHobList);
  // Without a hand-off table there is nothing to say the boot is special.
  if (Hob == nullptr || Hob->HobType != EFI_HOB_TYPE_HANDOFF ||
      Hob->HobLength < sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) {
    return BOOT_WITH_FULL_CONFIGURATION;
  }
  return reinterpret_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(Hob)->BootMode;
}

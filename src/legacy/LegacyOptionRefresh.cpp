/** @file
  The legacy option refresh, step by step.
**/
#include "legacy/LegacyOptionRefresh.h"

#include "bootmodel/BootOrder.h"
#include "legacy/BbsBootOption.h"
#include "legacy/LegacyOption.h"
#include "legacy/LegacyOptionMatch.h"
#include "legacy/LegacyOptionSync.h"
#include "platform/protocols/PciRootBridgeIo.h"

// Connects, not recursively, every handle with Protocol; given the legacy
// BIOS, only the PCI devices whose legacy option ROM it would run.
static VOID ConnectEach(const EFI_GUID &Protocol, EFI_LEGACY_BIOS_PROTOCOL *RomCheck) {
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles;
  if (EFI_ERROR(LocateHandlesByProtocol(Protocol, &Count, Handles.Out()))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    UINTN Flags = 0;
    if (RomCheck == nullptr || !EFI_ERROR(RomCheck->CheckPciRom(RomCheck, Handles[Index], nullptr, nullptr, &Flags))) {
      gBS->ConnectController(Handles[Index], nullptr, nullptr, FALSE);
    }
  }
}

// Every root bridge, then every PCI device whose legacy option ROM the
// legacy BIOS would run, so that the devices the BBS table lists have their
// handles.
static VOID ConnectLegacyRomDevices(EFI_LEGACY_BIOS_PROTOCOL *LegacyBios) {
  ConnectEach(gEfiPciRootBridgeIoProtocolGuid, nullptr);
  ConnectEach(gEfiPciIoProtocolGuid, LegacyBios);
}

// An option for every usable entry, in table order; an entry whose device
// cannot be found gets none.
static VOID BuildFreshOptions(BOOT_ENTRY_ARRAY *Fresh) {
  BBS_INFO Bbs;
  if (EFI_ERROR(GetBbsTable(&Bbs))) {
    return;
  }
  for (UINT16 Index = 0; Index < Bbs.Count; Index++) {
    if (!IsBbsEntryUsable(Bbs.Table[Index])) {
      continue;
    }
    BOOT_ENTRY Option = {};
    if (EFI_ERROR(BuildBbsBootOption(&Option, &Bbs.Table[Index], Index))) {
      continue;
    }
    if (EFI_ERROR(AppendBootEntrySlot(&Fresh->Entries, &Fresh->Count))) {
      FreeBootEntry(&Option);
      continue;
    }
    Fresh->Entries[Fresh->Count - 1] = Option;
  }
}

EFI_STATUS LegacyBootOptionRefresh() {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  if (EFI_ERROR(LocateProtocol(&LegacyBios))) {
    return EFI_SUCCESS;
  }
  ConnectLegacyRomDevices(LegacyBios);
  BOOT_ENTRY_ARRAY Fresh;
  BuildFreshOptions(&Fresh);
  SyncManagedLegacyOptions(Fresh.Entries, Fresh.Count);
  PruneLegacyOptions(Fresh.Entries, Fresh.Count);
  BOOT_ENTRY_ARRAY Stored;
  Stored.Entries = LoadBootOptions(&Stored.Count);
  for (UINTN Index = 0; Index < Fresh.Count; Index++) {
    if (FindLegacyOption(&Fresh.Entries[Index], Stored.Entries, Stored.Count) < 0) {
      AddBootEntry(&Fresh.Entries[Index]);
    }
  }
  return EFI_SUCCESS;
}

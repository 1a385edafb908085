/** @file
  The legacy option refresh, step by step.
**/
#include "legacy/LegacyOptionRefresh.h"

#include "bootmodel/BootOrder.h"
#include "legacy/BbsBootOption.h"
#include "legacy/LegacyOption.h"
#include "legacy/LegacyOptionMatch.h"
#include "legacy/LegacyOptionSync.h"
#include "platform/ProtocolLookup.h"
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
// cannot be found gets none. FALSE when the array could not grow.
static BOOLEAN BuildFreshOptions(BOOT_ENTRY_ARRAY *Fresh) {
  BBS_INFO Bbs;
  if (EFI_ERROR(GetBbsTable(&Bbs))) {
    return TRUE;
  }
  for (UINT16 Index = 0; Index < Bbs.Count; Index++) {
    if (!IsBbsEntryUsable(Bbs.Table[Index])) {
      continue;
    }
    BOOT_ENTRY Option;  // filled whole when the build succeeds
    if (EFI_ERROR(BuildBbsBootOption(&Option, &Bbs.Table[Index], Index))) {
      continue;
    }
    if (EFI_ERROR(AppendBootEntrySlot(&Fresh->Entries, &Fresh->Count))) {
      FreeBootEntry(&Option);
      return FALSE;
    }
    Fresh->Entries[Fresh->Count - 1] = Option;
  }
  return TRUE;
}

// Stored options are judged against the fresh ones: against an incomplete
// set, every option of a device left unconnected or unsought would look
// stale, so a refresh that ran out of memory connecting the devices or
// building the options ends there and changes nothing.
EFI_STATUS LegacyBootOptionRefresh() {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  if (EFI_ERROR(LocateProtocol(&LegacyBios))) {
    return EFI_SUCCESS;
  }
  UINTN Mark = gOutOfResourcesCount;
  ConnectLegacyRomDevices(LegacyBios);
  BOOT_ENTRY_ARRAY Fresh;
  if (!BuildFreshOptions(&Fresh) || OutOfResourcesSince(Mark)) {
    return EFI_OUT_OF_RESOURCES;
  }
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

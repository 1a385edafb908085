/** @file
  Fields of legacy options, read only within their stored lengths, and the
  legacy BIOS's BBS table.
**/
#include "legacy/LegacyOption.h"

#include "platform/PathNodes.h"

// The length test comes after the type test and asks for 8 bytes: the 4-byte header, the device
// type and the status flag. A node without any description byte still passes, so the string needs
// its own bound.
BOOLEAN HasBbsNode(const BOOT_ENTRY *Entry) {
  return Entry != nullptr && PathStartsWith(Entry->DevicePath, BBS_DEVICE_PATH, BBS_BBS_DP) &&
         DevicePathNodeLength(Entry->DevicePath) >= BBS_NODE_STRING_OFFSET;
}

BOOLEAN GetLegacyBbsIndex(const BOOT_ENTRY *Entry, UINT16 *Index) {
  if (!HasBbsNode(Entry) || Entry->OptionalData == nullptr || Entry->OptionalDataLength < sizeof(UINT16)) {
    // *Index is left as it came on this path, so callers test the answer before using it.
    return FALSE;
  }
  *Index = reinterpret_cast<const LEGACY_OPTION_DATA *>(Entry->OptionalData)->BbsIndex;
  return TRUE;
}

VOID SetLegacyBbsIndex(BOOT_ENTRY *Entry, UINT16 Index) {
  reinterpret_cast<LEGACY_OPTION_DATA *>(Entry->OptionalData)->BbsIndex = Index;
}

// The option's BBS node, a packed layout that reads its fields unaligned.
static BBS_BBS_DEVICE_PATH *BbsNode(const BOOT_ENTRY *Entry) {
  // The result points into the option's own path, so the setter below edits it in place; the
  // stored variable changes only when the caller writes the option back.
  return reinterpret_cast<BBS_BBS_DEVICE_PATH *>(Entry->DevicePath);
}

UINT16 GetBbsNodeDeviceType(const BOOT_ENTRY *Entry) { return BbsNode(Entry)->DeviceType; }

UINT16 GetBbsNodeStatusFlag(const BOOT_ENTRY *Entry) { return BbsNode(Entry)->StatusFlag; }

VOID SetBbsNodeStatusFlag(BOOT_ENTRY *Entry, UINT16 StatusFlag) { BbsNode(Entry)->StatusFlag = StatusFlag; }

EFI_STATUS GetBbsTable(BBS_INFO *Info) {
  *Info = {};
  EFI_STATUS Status = LocateProtocol(&Info->LegacyBios);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT16 HddCount = 0;
  HDD_INFO *HddInfo = nullptr;
  Status = Info->LegacyBios->GetBbsInfo(Info->LegacyBios, &HddCount, &HddInfo, &Info->Count, &Info->Table);
  if (EFI_ERROR(Status) || Info->Table == nullptr) {
    // With the count at 0, a caller's check of an index against Count fails before the null table
    // is touched, even when the status is a success.
    Info->Count = 0;
    Info->Table = nullptr;
  }
  return Status;
}

/** @file
  Matching stored legacy options against freshly built ones.
**/
#include "legacy/LegacyOptionMatch.h"

#include "discovery/DescriptionText.h"
#include "legacy/LegacyOption.h"
#include "platform/PathComparison.h"

static BOOLEAN SameOptionalDataBytes(const BOOT_ENTRY *First, const BOOT_ENTRY *Second) {
  // Both callers' data lengths are equal by now, so a length of 0 means neither has data, whatever
  // the pointers hold.
  if (First->OptionalDataLength == 0) {
    return TRUE;
  }
  if (First->OptionalData == nullptr || Second->OptionalData == nullptr) {
    return First->OptionalData == Second->OptionalData;
  }
  return CompareMem(First->OptionalData, Second->OptionalData, First->OptionalDataLength) == 0;
}

UINTN CompareLegacyOption(const BOOT_ENTRY *Stored, const BOOT_ENTRY *Fresh) {
  // Equal lengths are also what lets the view below pair Stored's length with Fresh's data, and
  // what lets SyncLowIndexOption copy the twin's data over in place.
  if (Stored == nullptr || Fresh == nullptr || Stored->OptionalDataLength != Fresh->OptionalDataLength) {
    return LEGACY_MATCH_NONE;
  }
  // This test must come first: an identical option would pass the view's comparison too and be
  // reported as a twin at another index.
  if (IsSameLoadOption(Stored, Fresh)) {
    return LEGACY_MATCH_IDENTICAL;
  }
  // Description and path compared as for any load option, with the
  // optional data bytes left out of it.
  BOOT_ENTRY View = *Stored;
  // The view is a shallow copy that shares Stored's description and path, so it must not be freed.
  // With data 03 00 stored and 05 00 fresh, the first comparison fails and this one can succeed.
  View.OptionalData = Fresh->OptionalData;
  return IsSameLoadOption(&View, Fresh) ? LEGACY_MATCH_OTHER_INDEX : LEGACY_MATCH_NONE;
}

BOOLEAN MatchLegacyOption(const BOOT_ENTRY *Stored, const BOOT_ENTRY *Fresh, UINTN Mode) {
  // CompareLegacyOption answers LEGACY_MATCH_NONE for a mismatch, so without the first test that
  // mode would turn every mismatch into TRUE.
  return Mode != LEGACY_MATCH_NONE && CompareLegacyOption(Stored, Fresh) == Mode;
}

BOOLEAN SameDeviceAfterBbsNode(const BOOT_ENTRY *Stored, const BOOT_ENTRY *Fresh) {
  // These tests come before NextDevicePathNode, which must not step from a malformed node or past
  // an end node.
  if (GetDevicePathSize(Stored->DevicePath) == 0 || GetDevicePathSize(Fresh->DevicePath) == 0 ||
      IsDevicePathEndType(Stored->DevicePath) || IsDevicePathEndType(Fresh->DevicePath)) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *FreshRest = NextDevicePathNode(Fresh->DevicePath);
  return PathHasPrefix(NextDevicePathNode(Stored->DevicePath), FreshRest, GetDevicePathSize(FreshRest));
}

static BOOLEAN SameOptionalData(const BOOT_ENTRY *First, const BOOT_ENTRY *Second) {
  // The length comparison guards the byte comparison, which reads both buffers over First's
  // length.
  return First->OptionalDataLength == Second->OptionalDataLength && SameOptionalDataBytes(First, Second);
}

BOOLEAN RefreshLegacyOptionText(BOOT_ENTRY *Stored, const BOOT_ENTRY *Fresh) {
  if (Stored == nullptr || Fresh == nullptr || Fresh->Description == nullptr ||
      SameDescription(Stored->Description, Fresh->Description)) {
    return FALSE;
  }
  if (!SameDeviceAfterBbsNode(Stored, Fresh) || !SameOptionalData(Stored, Fresh)) {
    return FALSE;
  }
  // Both copies are made before anything of Stored is freed, so a failed allocation leaves it
  // whole; Release then hands them to Stored.
  PoolPtr<CHAR16> Description(CopyText(Fresh->Description));
  DevicePathPtr Path(DuplicateDevicePath(Fresh->DevicePath));
  if (!Description || !Path) {
    return FALSE;
  }
  FreePool(Stored->Description);
  FreePool(Stored->DevicePath);
  Stored->Description = Description.Release();
  Stored->DevicePath = Path.Release();
  if (Stored->Number < BOOT_ENTRY_NUMBER_NONE) {
    WriteBootEntry(Stored);
  }
  return TRUE;
}

static BOOLEAN BothEmbeddedNetwork(const BOOT_ENTRY *Stored, const BOOT_ENTRY *Fresh) {
  return GetBbsNodeDeviceType(Stored) == BBS_EMBED_NETWORK && GetBbsNodeDeviceType(Fresh) == BBS_EMBED_NETWORK;
}

INTN FindLegacyOption(BOOT_ENTRY *Fresh, BOOT_ENTRY *Stored, UINTN Count) {
  if (Fresh == nullptr || Stored == nullptr || !HasBbsNode(Fresh)) {
    return -1;
  }
  const UINT16 FreshFlag = GetBbsNodeStatusFlag(Fresh);
  INTN Result = -1;
  for (UINTN Index = 0; Index < Count; Index++) {
    BOOT_ENTRY *Candidate = &Stored[Index];
    if (!HasBbsNode(Candidate)) {
      continue;
    }
    if (RefreshLegacyOptionText(Candidate, Fresh)) {
      // Candidate already carries a copy of Fresh's path here, so both nodes show Fresh's device
      // type.
      Result = BothEmbeddedNetwork(Candidate, Fresh) ? static_cast<INTN>(Index) : -1;
      break;
    }
    // The status flag is the legacy BIOS's of the moment: compare without it.
    SetBbsNodeStatusFlag(Fresh, GetBbsNodeStatusFlag(Candidate));
    BOOLEAN Same = IsSameLoadOption(Fresh, Candidate);
    // Fresh gets its own flag back before the result is used, match or not. With flag 1 stored and
    // 3 fresh, both compare as 1, Fresh returns to 3, and a matching candidate is then set to 3
    // and written.
    SetBbsNodeStatusFlag(Fresh, FreshFlag);
    if (Same) {
      if (GetBbsNodeStatusFlag(Candidate) != FreshFlag) {
        SetBbsNodeStatusFlag(Candidate, FreshFlag);
        WriteBootEntry(Candidate);
      }
      Result = static_cast<INTN>(Index);
      break;
    }
  }
  return Result;
}

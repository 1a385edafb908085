/** @file
  HOB list walking.
**/
#pragma once

#include "PiHob.h"

// The first GUID HOB with Guid at or after HobStart, or null. The walk stops
// at the end-of-list HOB and at any HOB whose length is too small to move on.
VOID *GetNextGuidHob(const EFI_GUID *Guid, const VOID *HobStart);
// The first GUID HOB with Guid in the HOB list (gHobList), or null.
VOID *GetFirstGuidHob(const EFI_GUID *Guid);
// The data of a GUID HOB (after its 24-byte header) and its size.
VOID *GetGuidHobData(const VOID *GuidHob);
UINTN GetGuidHobDataSize(const VOID *GuidHob);
// The data of the first GUID HOB with Guid when it holds at least MinSize
// bytes; null otherwise, so that a short HOB is never read past its end.
const UINT8 *FindGuidHobData(const EFI_GUID *Guid, UINTN MinSize);
// The boot mode of the PHIT HOB, the first of the list.
EFI_BOOT_MODE GetBootModeHob();

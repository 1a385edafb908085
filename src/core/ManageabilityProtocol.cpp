/** @file
  Looking up the driver's published manageability protocol as its callers
  do: located, then refreshed for this image.
**/
#include "core/ManageabilityProtocol.h"

MANAGEABILITY_PROTOCOL *LocateRefreshedManageability() {
  MANAGEABILITY_PROTOCOL *Manageability = nullptr;
  if (EFI_ERROR(LocateProtocol(&Manageability))) {
    return nullptr;
  }
  Manageability->Refresh(gImageHandle, gST);
  return Manageability;
}

/** @file
  Menu item records handed to the platform's menu driver.
**/
#include "core/MenuItems.h"

#include "core/DriverGuids.h"

EFI_STATUS InstallMenuItemRecord(const EFI_GUID &Guid, UINT16 StringId, MENU_ITEM_ACTION Action) {
  PoolPtr<MENU_ITEM_RECORD> Record(static_cast<MENU_ITEM_RECORD *>(AllocateZeroPool(sizeof(MENU_ITEM_RECORD))));
  if (!Record) {
    return EFI_OUT_OF_RESOURCES;
  }
  Record->StringId = StringId;
  Record->PackageListGuid = &gManageabilityDriverGuid;
  Record->Action = Action;
  Record->Enabled = 1;
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = InstallProtocol(&Handle, Guid, Record.Get());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The menu driver reads the record for the rest of the boot.
  Record.Release();
  return EFI_SUCCESS;
}

/** @file
  MENU_ITEM_RECORD: a 32-byte record through which the driver offers an
  entry of the platform's boot menu to the driver that draws it. The record
  is installed as a protocol interface and never freed.

    0  u16      StringId         label in the package list PackageListGuid
    2  6 bytes  reserved (0)
    8  pointer  PackageListGuid
   16  pointer  Action           run when the user picks the item
   24  u8       Enabled          1
   25  7 bytes  reserved (0)
**/
#pragma once

#include "platform/Uefi.h"

typedef EFI_STATUS(EFIAPI *MENU_ITEM_ACTION)();

struct MENU_ITEM_RECORD {
  UINT16 StringId;
  UINT8 Reserved1[6];
  const EFI_GUID *PackageListGuid;
  MENU_ITEM_ACTION Action;
  UINT8 Enabled;
  UINT8 Reserved2[7];
};
static_assert(sizeof(MENU_ITEM_RECORD) == 32);
static_assert(offsetof(MENU_ITEM_RECORD, PackageListGuid) == 8);
static_assert(offsetof(MENU_ITEM_RECORD, Action) == 16);
static_assert(offsetof(MENU_ITEM_RECORD, Enabled) == 24);

// 86873C31-F144-411D-A088-F924A5E79EC8: "Start Intel(R) CIRA (F4)", string 2.
inline constexpr EFI_GUID gCiraMenuItemGuid = {
    0x86873C31, 0xF144, 0x411D, {0xA0, 0x88, 0xF9, 0x24, 0xA5, 0xE7, 0x9E, 0xC8}};
constexpr UINT16 CIRA_MENU_ITEM_STRING_ID = 2;
// 0A1697A9-D934-48A9-9C4D-B5B4D6BF7E46: "ME Setup (F6)", string 3.
inline constexpr EFI_GUID gMeSetupMenuItemGuid = {
    0x0A1697A9, 0xD934, 0x48A9, {0x9C, 0x4D, 0xB5, 0xB4, 0xD6, 0xBF, 0x7E, 0x46}};
constexpr UINT16 ME_SETUP_MENU_ITEM_STRING_ID = 3;

// Allocates a zeroed record labelled by StringId in the driver's package
// list and installs it under Guid on a new handle. A record whose
// allocation fails is not installed (EFI_OUT_OF_RESOURCES); otherwise the
// status of the installation. The record is never freed.
EFI_STATUS InstallMenuItemRecord(const EFI_GUID &Guid, UINT16 StringId, MENU_ITEM_ACTION Action);

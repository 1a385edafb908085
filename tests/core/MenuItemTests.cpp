/** @file
  The menu item record handed to the platform's menu driver, byte for
  byte, and its allocation failure.
**/
#include "support/ManagementEngineBoard.h"

#include <cstring>

#include "core/MenuItems.h"

namespace {

EFI_STATUS EFIAPI PickedItem() { return EFI_SUCCESS; }

using MenuItem = ManagementEngineBoard;

TEST_F(MenuItem, RecordLayout) {
  StartDriverExpectingSuccess();
  ASSERT_EQ(InstallMenuItemRecord(gCiraMenuItemGuid, CIRA_MENU_ITEM_STRING_ID, PickedItem), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Handles = M.Handles().Handles(&gCiraMenuItemGuid);
  ASSERT_EQ(Handles.size(), 1u);
  const UINT8 *Record = static_cast<const UINT8 *>(M.Handles().Interface(Handles[0], gCiraMenuItemGuid));
  ASSERT_NE(Record, nullptr);

  sim::Bytes Bytes(Record, Record + 32);
  const VOID *PackageList = nullptr;
  const VOID *Action = nullptr;
  std::memcpy(&PackageList, Record + 8, sizeof(PackageList));
  std::memcpy(&Action, Record + 16, sizeof(Action));
  // Pointers aside, the record is fixed bytes.
  std::fill(Bytes.begin() + 8, Bytes.begin() + 24, 0xEE);
  EXPECT_EQ(Bytes, (sim::Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                               0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  // The package-list GUID D77C900D-A1C7-41C5-B989-0C3D37FCA432, as stored.
  const UINT8 *Guid = static_cast<const UINT8 *>(PackageList);
  EXPECT_EQ(sim::Bytes(Guid, Guid + 16), (sim::Bytes{0x0D, 0x90, 0x7C, 0xD7, 0xC7, 0xA1, 0xC5, 0x41, 0xB9, 0x89, 0x0C,
                                                     0x3D, 0x37, 0xFC, 0xA4, 0x32}));
  EXPECT_EQ(Action, reinterpret_cast<const VOID *>(&PickedItem));
  // Handed to the menu driver for good: not a leak.
  EXPECT_TRUE(M.Leaks().empty());
}

TEST_F(MenuItem, RecordWhoseAllocationFailsIsNotInstalled) {
  StartDriverExpectingSuccess();
  M.Pool().FailAllocation(M.Pool().Attempts() + 1);
  EXPECT_EQ(InstallMenuItemRecord(gMeSetupMenuItemGuid, ME_SETUP_MENU_ITEM_STRING_ID, PickedItem), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(M.Handles().Handles(&gMeSetupMenuItemGuid).empty());
}

}  // namespace

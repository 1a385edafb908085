/** @file
  The two menu item records the entry hands to the platform's menu
  driver, byte for byte, and a record whose allocation fails.
**/
#include "support/ManagementEngineBoard.h"

#include <cstring>

#include "core/MenuItems.h"
#include "hotkeys/MeSetupEntry.h"

namespace {

EFI_STATUS EFIAPI PickedItem() { return EFI_SUCCESS; }

using MenuItem = ManagementEngineBoard;

struct RecordCase {
  const EFI_GUID *Guid;
  UINT8 StringId;
  MENU_ITEM_ACTION Action;
};

TEST_F(MenuItem, EntryInstallsTheCiraAndMeSetupRecords) {
  StartDriverExpectingSuccess();
  for (const RecordCase &Case : {RecordCase{&gCiraMenuItemGuid, 2, RequestCira},
                                 RecordCase{&gMeSetupMenuItemGuid, 3, RequestMeSetup}}) {
    SCOPED_TRACE(sim::GuidText(*Case.Guid));
    std::vector<EFI_HANDLE> Handles = M.Handles().Handles(Case.Guid);
    ASSERT_EQ(Handles.size(), 1u);
    const UINT8 *Record = static_cast<const UINT8 *>(M.Handles().Interface(Handles[0], *Case.Guid));
    ASSERT_NE(Record, nullptr);

    sim::Bytes Bytes(Record, Record + 32);
    const VOID *PackageList = nullptr;
    const VOID *Action = nullptr;
    std::memcpy(&PackageList, Record + 8, sizeof(PackageList));
    std::memcpy(&Action, Record + 16, sizeof(Action));
    // Pointers aside, the record is fixed bytes.
    std::fill(Bytes.begin() + 8, Bytes.begin() + 24, 0xEE);
    EXPECT_EQ(Bytes, (sim::Bytes{Case.StringId, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE,
                                 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // The package-list GUID D77C900D-A1C7-41C5-B989-0C3D37FCA432, as stored.
    const UINT8 *Guid = static_cast<const UINT8 *>(PackageList);
    EXPECT_EQ(sim::Bytes(Guid, Guid + 16), (sim::Bytes{0x0D, 0x90, 0x7C, 0xD7, 0xC7, 0xA1, 0xC5, 0x41, 0xB9, 0x89,
                                                       0x0C, 0x3D, 0x37, 0xFC, 0xA4, 0x32}));
    EXPECT_EQ(Action, reinterpret_cast<const VOID *>(Case.Action));
  }
  // Handed to the menu driver for good: not a leak.
  EXPECT_TRUE(M.Leaks().empty());
}

TEST_F(MenuItem, RecordWhoseAllocationFailsIsNotInstalled) {
  StartDriverExpectingSuccess();
  const size_t Before = M.Handles().Handles(&gMeSetupMenuItemGuid).size();
  M.Pool().FailAllocation(M.Pool().Attempts() + 1);
  EXPECT_EQ(InstallMenuItemRecord(gMeSetupMenuItemGuid, ME_SETUP_MENU_ITEM_STRING_ID, PickedItem), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(M.Handles().Handles(&gMeSetupMenuItemGuid).size(), Before);
}

}  // namespace

/** @file
  The driver's block of the platform configuration table: the walk over
  the blocks, its limits on a table whose sizes and count do not agree, the
  flag word, and the "MeBiosExtensionSetup" copy that depends on the block.
**/
#include "ManagementEngineBoard.h"

#include "me/MePlatformData.h"

namespace {

using sim::ConfigBlock;
using sim::ConfigTable;

TEST_F(ManagementEngineBoard, ConfigBlockIsFoundBehindAnotherDriversBlockAndItsFlagsWritten) {
  sim::PlatformConfigStandIn &Config = AddConfigTable(0x00010010);
  StartDriverExpectingSuccess();

  ASSERT_EQ(GetManageabilityConfigBlock(), EFI_SUCCESS);
  // Header 36 bytes, other block 48 bytes: the driver's block at 84.
  EXPECT_EQ(gMeState.ConfigBlock, Config.Live.data() + 84);
  EXPECT_EQ(ReadManageabilityConfigFlags(), 0x00010010u);
  EXPECT_EQ(UpdateManageabilityConfigFlags(0x10, 0x808), EFI_SUCCESS);
  EXPECT_EQ(Config.Read32(84 + 28), 0x00010808u);
  // The other driver's block is untouched.
  EXPECT_EQ(Config.Read32(36 + 28), 0xFFFFFFFFu);
}

TEST_F(ManagementEngineBoard, ConfigBlockLookupFailures) {
  StartDriverExpectingSuccess();
  SCOPED_TRACE("no configuration protocol");
  EXPECT_EQ(GetManageabilityConfigBlock(), EFI_UNSUPPORTED);
  EXPECT_EQ(UpdateManageabilityConfigFlags(0, 0x8), EFI_NOT_FOUND);
  EXPECT_EQ(ReadManageabilityConfigFlags(), 0u);

  SCOPED_TRACE("protocol with a null table");
  EFI_HANDLE NullTable = M.InstallProtocol(nullptr, gPlatformConfigProtocolGuid, nullptr);
  EXPECT_EQ(GetManageabilityConfigBlock(), EFI_UNSUPPORTED);
  M.Handles().Uninstall(NullTable, &gPlatformConfigProtocolGuid, nullptr);

  SCOPED_TRACE("a table without the driver's block");
  sim::PlatformConfigStandIn Foreign(ConfigTable({ConfigBlock(kOtherConfigBlockGuid, 0)}));
  Foreign.Install(M);
  EXPECT_EQ(GetManageabilityConfigBlock(), EFI_NOT_FOUND);
}

TEST_F(ManagementEngineBoard, ConfigBlockLookupThatFailedIsTriedAgain) {
  StartDriverExpectingSuccess();
  EXPECT_EQ(GetManageabilityConfigBlock(), EFI_UNSUPPORTED);
  sim::PlatformConfigStandIn Late(ConfigTable({ConfigBlock(gManageabilityConfigBlockGuid, 0x10)}));
  Late.Install(M);
  EXPECT_EQ(GetManageabilityConfigBlock(), EFI_SUCCESS);
  EXPECT_EQ(ReadManageabilityConfigFlags(), 0x10u);
}

struct MalformedTableCase {
  const char *Name;
  sim::Bytes Table;
};

class MalformedConfigTable : public ManagementEngineBoard, public ::testing::WithParamInterface<MalformedTableCase> {};

// The table's storage ends where the case's bytes end, so a read past them
// is caught by the address sanitizer; a block the walk must not reach
// carries the driver's GUID, so reaching it would be seen as success.
TEST_P(MalformedConfigTable, IsReadNoFurtherThanItsStatedSize) {
  M.Add<sim::PlatformConfigStandIn>(GetParam().Table);
  StartDriverExpectingSuccess();
  EXPECT_EQ(GetManageabilityConfigBlock(), EFI_NOT_FOUND);
}

// A 36-byte block whose size field says SizeField.
sim::Bytes WithSizeField(sim::Bytes Block, UINT16 SizeField) {
  Block[CONFIG_BLOCK_SIZE_OFFSET] = static_cast<UINT8>(SizeField);
  Block[CONFIG_BLOCK_SIZE_OFFSET + 1] = static_cast<UINT8>(SizeField >> 8);
  return Block;
}

const sim::Bytes kOther = ConfigBlock(kOtherConfigBlockGuid, 0);
const sim::Bytes kOurs = ConfigBlock(gManageabilityConfigBlockGuid, 0x10);

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedConfigTable,
    ::testing::Values(
        // Our block lies beyond the stated total size.
        MalformedTableCase{"BlockPastTotalSize", ConfigTable({kOther, kOurs}, 36 + 36)},
        // Our block starts inside the stated size but ends past it.
        MalformedTableCase{"BlockStraddlesTotalSize", ConfigTable({kOther, kOurs}, 36 + 36 + 35)},
        // A count far beyond the blocks present, total size honest.
        MalformedTableCase{"CountPastTheBlocks", ConfigTable({kOther, kOther}, std::nullopt, 0xFFFF)},
        // A block size that jumps far past the table.
        MalformedTableCase{"BlockSizePastTheTable", ConfigTable({WithSizeField(kOther, 0xFFF0), kOurs})},
        // A block size of 0 cannot lead anywhere; our block after it is not reached.
        MalformedTableCase{"BlockSizeZero", ConfigTable({WithSizeField(kOther, 0), kOurs}, std::nullopt, 0xFFFF)},
        // A total size that does not even cover the header.
        MalformedTableCase{"TotalSizeBelowHeader", ConfigTable({kOurs}, 20)},
        // A count of 0.
        MalformedTableCase{"NoBlocksCounted", ConfigTable({kOurs}, std::nullopt, 0)}),
    [](const auto &Info) { return std::string(Info.param.Name); });

sim::Bytes MebxSetup(UINT8 Byte13) {
  sim::Bytes Setup(ME_BIOS_EXTENSION_SETUP_SIZE, 0);
  Setup[MEBX_CIRA_BYTE] = Byte13;
  return Setup;
}

TEST_F(ManagementEngineBoard, MebxSetupIsLoadedOnceAndOnlyWithTheConfigBlock) {
  M.Variables().Put(u"MeBiosExtensionSetup", gMeBiosExtensionSetupGuid, 7, MebxSetup(1));
  StartDriverExpectingSuccess();

  SCOPED_TRACE("no config block: not loaded");
  LoadMeBiosExtensionSetup();
  EXPECT_FALSE(gMeState.MeBiosExtensionSetupLoaded);

  SCOPED_TRACE("with the block: loaded, and kept when the variable changes");
  sim::PlatformConfigStandIn Config(ConfigTable({kOurs}));
  Config.Install(M);
  LoadMeBiosExtensionSetup();
  ASSERT_TRUE(gMeState.MeBiosExtensionSetupLoaded);
  EXPECT_EQ(gMeState.MeBiosExtensionSetup[MEBX_CIRA_BYTE], 1);
  M.Variables().Put(u"MeBiosExtensionSetup", gMeBiosExtensionSetupGuid, 7, MebxSetup(0));
  LoadMeBiosExtensionSetup();
  EXPECT_EQ(gMeState.MeBiosExtensionSetup[MEBX_CIRA_BYTE], 1);
}

TEST_F(ManagementEngineBoard, MebxSetupThatCannotBeReadIsTriedAgain) {
  AddConfigTable(0);
  StartDriverExpectingSuccess();
  LoadMeBiosExtensionSetup();
  EXPECT_FALSE(gMeState.MeBiosExtensionSetupLoaded);
  // A variable of another size is not this setting.
  M.Variables().Put(u"MeBiosExtensionSetup", gMeBiosExtensionSetupGuid, 7, sim::Bytes(40, 1));
  LoadMeBiosExtensionSetup();
  EXPECT_FALSE(gMeState.MeBiosExtensionSetupLoaded);
  M.Variables().Put(u"MeBiosExtensionSetup", gMeBiosExtensionSetupGuid, 7, MebxSetup(1));
  LoadMeBiosExtensionSetup();
  EXPECT_TRUE(gMeState.MeBiosExtensionSetupLoaded);
}

}  // namespace

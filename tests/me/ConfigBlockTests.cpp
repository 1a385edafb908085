/** @file
  The driver's block of the platform configuration table: the walk over
  the blocks, its limits on a table whose sizes and count do not agree, the
  flag word, and the "MeBiosExtensionSetup" copy that depends on the block.
**/
#include "support/ManagementEngineBoard.h"

#include "me/MePlatformData.h"
#include "core/DriverState.h"

namespace {

using sim::ConfigBlock;
using sim::ConfigTable;

TEST_F(ManagementEngineBoard, ConfigBlockIsFoundBehindAnotherDriversBlockAndItsFlagsWritten) {
  sim::PlatformConfigStandIn &Config = AddConfigTable(0x00010010);
  StartDriverExpectingSuccess();

  ASSERT_EQ(GetManageabilityConfigBlock(), EFI_SUCCESS);
  // Header 36 bytes, other block 48 bytes: the driver's block at 84.
  EXPECT_EQ(gDriverState.Me.ConfigBlock, Config.Live.data() + 84);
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
  EFI_HANDLE NullTable = M.InstallProtocol(nullptr, sim::kPlatformConfigProtocolGuid, nullptr);
  EXPECT_EQ(GetManageabilityConfigBlock(), EFI_UNSUPPORTED);
  M.Handles().Uninstall(NullTable, &sim::kPlatformConfigProtocolGuid, nullptr);

  SCOPED_TRACE("a table without the driver's block");
  sim::PlatformConfigStandIn Foreign(ConfigTable({ConfigBlock(kOtherConfigBlockGuid, 0)}));
  Foreign.Install(M);
  EXPECT_EQ(GetManageabilityConfigBlock(), EFI_NOT_FOUND);
}

TEST_F(ManagementEngineBoard, ConfigBlockLookupThatFailedIsTriedAgain) {
  StartDriverExpectingSuccess();
  EXPECT_EQ(GetManageabilityConfigBlock(), EFI_UNSUPPORTED);
  sim::PlatformConfigStandIn Late(ConfigTable({ConfigBlock(sim::kManageabilityConfigBlockGuid, 0x10)}));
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
  Block[2] = static_cast<UINT8>(SizeField);
  Block[3] = static_cast<UINT8>(SizeField >> 8);
  return Block;
}

const sim::Bytes kOther = ConfigBlock(kOtherConfigBlockGuid, 0);
const sim::Bytes kOurs = ConfigBlock(sim::kManageabilityConfigBlockGuid, 0x10);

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

// 26 bytes as the MEBx stores them; byte 13 is 1 when CIRA is offered.
sim::Bytes MebxSetup(UINT8 Byte13) {
  sim::Bytes Setup(26, 0);
  Setup[13] = Byte13;
  return Setup;
}

TEST_F(ManagementEngineBoard, MebxSetupIsLoadedOnceAndOnlyWithTheConfigBlock) {
  M.Variables().Put(u"MeBiosExtensionSetup", gMeBiosExtensionSetupGuid, 7, MebxSetup(1));
  StartDriverExpectingSuccess();

  SCOPED_TRACE("no config block: not loaded");
  LoadMeBiosExtensionSetup();
  EXPECT_FALSE(gDriverState.Me.MeBiosExtensionSetupLoaded);

  SCOPED_TRACE("with the block: loaded, and kept when the variable changes");
  sim::PlatformConfigStandIn Config(ConfigTable({kOurs}));
  Config.Install(M);
  LoadMeBiosExtensionSetup();
  ASSERT_TRUE(gDriverState.Me.MeBiosExtensionSetupLoaded);
  EXPECT_EQ(gDriverState.Me.MeBiosExtensionSetup[13], 1);
  M.Variables().Put(u"MeBiosExtensionSetup", gMeBiosExtensionSetupGuid, 7, MebxSetup(0));
  LoadMeBiosExtensionSetup();
  EXPECT_EQ(gDriverState.Me.MeBiosExtensionSetup[13], 1);
}

TEST_F(ManagementEngineBoard, MebxSetupThatCannotBeReadIsTriedAgain) {
  AddConfigTable(0);
  StartDriverExpectingSuccess();
  LoadMeBiosExtensionSetup();
  EXPECT_FALSE(gDriverState.Me.MeBiosExtensionSetupLoaded);
  // A variable of another size is not this setting.
  M.Variables().Put(u"MeBiosExtensionSetup", gMeBiosExtensionSetupGuid, 7, sim::Bytes(40, 1));
  LoadMeBiosExtensionSetup();
  EXPECT_FALSE(gDriverState.Me.MeBiosExtensionSetupLoaded);
  M.Variables().Put(u"MeBiosExtensionSetup", gMeBiosExtensionSetupGuid, 7, MebxSetup(1));
  LoadMeBiosExtensionSetup();
  EXPECT_TRUE(gDriverState.Me.MeBiosExtensionSetupLoaded);
}

}  // namespace

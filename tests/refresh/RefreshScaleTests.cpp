/** @file
  The refresh on desktops of 4, 16 and 64 SATA disks, each disk with an EFI
  system partition, its loader and the short-form option its installer
  stored; more disks than the partition cache holds (12) from 16 on. The
  first refresh is already the fixed point (one option per disk, the second
  refresh changes and writes nothing), its firmware calls grow with the
  disks and no faster, its own lookups never reorder the cache, and a real
  change is still written.
**/
#include <algorithm>

#include "support/LoaderDisk.h"
#include "support/RefreshBoard.h"
#include "paths/ShortFormExpansion.h"
#include "sim/devices/StorageController.h"

namespace refresh_test {
namespace {

constexpr UINT32 FIRST_SIGNATURE = 0x7E570000;
const std::u16string LOADER = u"\\EFI\\debian\\grubx64.efi";

Bytes CacheOf(const std::vector<UINT16> &Ports) { return loader_disk::PartitionCache(Ports, FIRST_SIGNATURE); }

std::vector<UINT16> Numbers(int Count) {
  std::vector<UINT16> Out;
  for (int Index = 0; Index < Count; Index++) {
    Out.push_back(static_cast<UINT16>(Index));
  }
  return Out;
}

class Desktop : public RefreshBoard {
 protected:
  void SetUp() override {
    RefreshBoard::SetUp();
    Sim.Add<sim::StorageDrivers>();
  }
  void AddDisks(int Count) { Disks.emplace(Sim, Count, FIRST_SIGNATURE, LOADER); }

  struct Cost {
    uint64_t Connects, GetVariables, NonVolatileWrites;
  };
  Cost MeasuredRefresh() {
    Start();
    uint64_t Writes = Sim.Variables().NonVolatileWrites();
    EXPECT_EQ(Refresh(), EFI_SUCCESS);
    return {Sim.Trace().Count("ConnectController"), Sim.Trace().Count("GetVariable"),
            Sim.Variables().NonVolatileWrites() - Writes};
  }
  Bytes Cache() {
    auto Found = Sim.Variables().Find(u"HDDP", gHddpCacheGuid);
    return Found ? Found->Data : Bytes{};
  }
  void PutCache(const std::vector<UINT16> &Ports) { Sim.Variables().Put(u"HDDP", gHddpCacheGuid, 7, CacheOf(Ports)); }

  std::optional<loader_disk::LoaderDesktop> Disks;
};

class DesktopOfSize : public Desktop, public ::testing::WithParamInterface<int> {};

TEST_P(DesktopOfSize, FirstRefreshIsTheFixedPointAndTheNextWritesNothing) {
  const int Count = GetParam();
  AddDisks(Count);
  std::vector<StoredOption> Installed;
  for (UINT16 Number : Numbers(Count)) {
    Installed.push_back(*Option(Number));
  }

  MeasuredRefresh();
  // Every disk is covered by its loader option: no option of its own.
  EXPECT_EQ(BootOrder(), Numbers(Count));
  EXPECT_FALSE(Option(static_cast<UINT16>(Count)).has_value());

  Cost Unchanged = MeasuredRefresh();
  EXPECT_EQ(Unchanged.NonVolatileWrites, 0u);
  EXPECT_EQ(Sim.Trace().Count("SetVariable"), 0u);
  EXPECT_EQ(BootOrder(), Numbers(Count));
  for (UINT16 Number : Numbers(Count)) {
    EXPECT_EQ(Option(Number), Installed[Number]) << "Boot" << Number;
  }
}

// A few calls per disk and option, whatever the number of disks: a cost
// per disk that grew with the disks (connecting every handle for each
// disk the cache cannot name, reading the cache for each pair of option
// and disk) passes these bounds at 16 disks already.
TEST_P(DesktopOfSize, ConnectionsAndVariableReadsGrowLinearly) {
  const uint64_t Count = static_cast<uint64_t>(GetParam());
  AddDisks(GetParam());
  for (const char *Refresh : {"first", "unchanged"}) {
    Cost C = MeasuredRefresh();
    EXPECT_LE(C.Connects, 4 * Count + 48) << Refresh;
    EXPECT_LE(C.GetVariables, 10 * Count + 16) << Refresh;
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, DesktopOfSize, ::testing::Values(4, 16, 64),
                         [](const ::testing::TestParamInfo<int> &Info) { return std::to_string(Info.param); });

TEST_F(Desktop, ItsLookupsLeaveTheCacheOrderAlone) {
  AddDisks(4);
  // The boots went 3, 1, 0, 2, most recent first.
  PutCache({2, 0, 1, 3});
  MeasuredRefresh();
  EXPECT_EQ(Cache(), CacheOf({2, 0, 1, 3}));
  EXPECT_EQ(Sim.Variables().NonVolatileWritesOf(u"HDDP"), 0u);
}

TEST_F(Desktop, PartitionsItFindsJoinTheCacheBehindTheCachedOnes) {
  AddDisks(4);
  PutCache({2});
  EXPECT_EQ(MeasuredRefresh().NonVolatileWrites, 1u) << "one write for all it found";
  EXPECT_EQ(Cache(), CacheOf({2, 0, 1, 3}));
  EXPECT_EQ(MeasuredRefresh().NonVolatileWrites, 0u);
}

TEST_F(Desktop, AFullCacheIsNotWrittenAndTheDisksBeyondItStayCovered) {
  AddDisks(16);
  std::vector<UINT16> Cached = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4};
  PutCache(Cached);
  EXPECT_EQ(MeasuredRefresh().NonVolatileWrites, 0u);
  EXPECT_EQ(Cache(), CacheOf(Cached));
  EXPECT_EQ(BootOrder(), Numbers(16));
}

TEST_F(Desktop, AnEmptyCacheTakesTheFirstTwelvePartitionsFound) {
  AddDisks(16);
  MeasuredRefresh();
  EXPECT_EQ(Cache(), CacheOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(Desktop, ANewDiskAfterTheFixedPointGetsItsOption) {
  AddDisks(16);
  MeasuredRefresh();
  auto Blank = std::make_shared<sim::Medium>();
  Blank->Data = sim::MbrImage(0x0BADD15C, {{64, 128, 0x83}});
  Disks->Controllers.back()->Attach("new disk", Blank);

  EXPECT_GT(MeasuredRefresh().NonVolatileWrites, 0u);
  std::vector<UINT16> Expected = Numbers(17);
  EXPECT_EQ(BootOrder(), Expected);
  std::optional<StoredOption> Added = Option(16);
  ASSERT_TRUE(Added.has_value());
  EXPECT_EQ(Added->OptionalData, EnumeratedMark());
  EXPECT_EQ(MeasuredRefresh().NonVolatileWrites, 0u);
}

TEST_F(Desktop, ADiskWipedAfterTheFixedPointLosesItsLoaderOption) {
  AddDisks(16);
  MeasuredRefresh();
  // Disk 13, beyond the cache, is reformatted: its loader partition is gone.
  Disks->Media[13]->Data = sim::MbrImage(0x0BADD15C, {{64, 128, 0x83}});
  Disks->Media[13]->Volumes.clear();

  MeasuredRefresh();
  // The loader option is deleted; the disk, a device like any other now,
  // gets an option of its own under the lowest free number.
  std::optional<StoredOption> Now = Option(13);
  ASSERT_TRUE(Now.has_value());
  EXPECT_EQ(Now->OptionalData, EnumeratedMark());
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 13}));
  EXPECT_EQ(MeasuredRefresh().NonVolatileWrites, 0u);
}

}  // namespace
}  // namespace refresh_test

/** @file
  Short-form hard-drive paths expanded against the disks of the machine,
  with the "HDDP" cache of recently matched partitions.
**/
#include <algorithm>

#include "paths/ShortFormExpansion.h"
#include "support/BootExecFixture.h"

namespace bootexec_test {
namespace {

using sim::path::Build;
using sim::path::FileNode;

constexpr UINT32 FIRST_SIGNATURE = 0x5A5A1000;
// Disks from AddDisks share this start and length, so the signature is the only field of their
// hard-drive nodes that tells one partition from another.
constexpr UINT32 PARTITION_START = 64;
constexpr UINT32 PARTITION_BLOCKS = 128;
const char16_t *LOADER = u"\\EFI\\BOOT\\BOOTX64.EFI";

// A machine with Count fixed disks on the SATA controller, disk i carrying
// one MBR partition under signature FIRST_SIGNATURE + i (or the signatures
// given).
class ShortFormTest : public BootExecTest {
 protected:
  // Partition looks a signature up by port number, so every attach is paired with one push in the
  // same order. A disk attached directly through AttachDisk, as in the GPT test, has no entry here
  // and cannot be named through Partition.
  void AddDisks(const std::vector<UINT32> &Signatures) {
    for (UINT32 Signature : Signatures) {
      AttachDisk(MbrImage(Signature, {{PARTITION_START, PARTITION_BLOCKS}}));
      Signatures_.push_back(Signature);
    }
  }
  void AddDisks(size_t Count) {
    std::vector<UINT32> Signatures;
    for (size_t Index = 0; Index < Count; Index++) {
      Signatures.push_back(FIRST_SIGNATURE + static_cast<UINT32>(Index));
    }
    AddDisks(Signatures);
  }
  static Bytes HdNode(UINT32 Signature) { return MbrHdNode(Signature, 1, PARTITION_START, PARTITION_BLOCKS); }
  // The full path of the partition on disk Port.
  Bytes Partition(UINT16 Port) const { return PartitionPath(Port, HdNode(Signatures_[Port])); }
  // The path starts at the hard-drive node, with no root, controller or disk node before it;
  // finding those is the job of the code under test.
  static Bytes ShortForm(UINT32 Signature) { return Build({HdNode(Signature), FileNode(LOADER)}); }
  static Bytes WithLoader(const Bytes &PartitionPath) {
    // The last four bytes are the end node. It has to go before the file node is added, or a walk
    // would stop ahead of the loader; the Build below brings the new end node.
    Bytes Full(PartitionPath.begin(), PartitionPath.end() - 4);
    Bytes File = Build({FileNode(LOADER)});
    Full.insert(Full.end(), File.begin(), File.end());
    return Full;
  }
  // A partition path of a disk that is not in the machine.
  Bytes AbsentPartition(UINT16 Port, UINT32 Signature) const { return PartitionPath(Port, HdNode(Signature)); }

  // The variable is placed directly in the simulated store, not through SetVariable, so
  // CacheWrites counts only what the code under test writes.
  void PutCache(const std::vector<Bytes> &Instances) {
    Sim.Variables().Put(u"HDDP", gHddpCacheGuid, 7, MultiInstance(Instances));
  }
  Bytes Cache() { return VariableBytes(u"HDDP", gHddpCacheGuid); }

  // Expands the short form of Signature; the full path's bytes or empty.
  Bytes Expand(UINT32 Signature) {
    EFI_DEVICE_PATH_PROTOCOL *Path = PoolPath(ShortForm(Signature));
    // ExpandShortHdPath takes over the short form and leaves either the full path or null in Path.
    // That is why only the resulting pointer is freed below, unlike the failure case of
    // ExpandShortHdPathFromCache.
    ExpandShortHdPath(&Path);
    Bytes Out = Path != nullptr ? BytesOf(Path) : Bytes{};
    FreePool(Path);
    return Out;
  }
  uint64_t AllHandleSearches() {
    auto Calls = Sim.Trace().ArgumentsOf("LocateHandleBuffer");
    // With position 0, rfind tests only the start of the string. UEFI numbers the AllHandles
    // search type 0, so a search by protocol is not counted; the tests take a count of zero as
    // proof that ConnectAllControllers did not run.
    return std::count_if(Calls.begin(), Calls.end(), [](const std::string &A) { return A.rfind("0 ", 0) == 0; });
  }
  // A deletion goes through SetVariable too, so it counts as a write.
  uint64_t CacheWrites() {
    auto Calls = Sim.Trace().ArgumentsOf("SetVariable");
    return std::count_if(Calls.begin(), Calls.end(), [](const std::string &A) { return A.find("HDDP") != std::string::npos; });
  }

  std::vector<UINT32> Signatures_;
};

TEST_F(ShortFormTest, CacheHitOnFirstInstanceConnectsOnlyThatPathAndWritesNothing) {
  AddDisks(8);
  // The wanted partition is already in front, so the order is right and a write would change
  // nothing. The second instance is there to show that the rest survives untouched.
  PutCache({Partition(5), Partition(2)});
  StartDriver();

  EXPECT_EQ(Expand(FIRST_SIGNATURE + 5), WithLoader(Partition(5)));
  EXPECT_EQ(CacheWrites(), 0u);
  EXPECT_EQ(AllHandleSearches(), 0u) << "no ConnectAllControllers";
  // The match has to come from the cached path's own nodes, without reading a partition table from
  // any disk.
  EXPECT_EQ(Sim.Trace().Count("BlockIo.ReadBlocks"), 0u);
  EXPECT_EQ(Cache(), MultiInstance({Partition(5), Partition(2)}));
}

TEST_F(ShortFormTest, MatchOnThirdInstanceMovesItToTheFrontAndDropsItsDuplicate) {
  AddDisks(4);
  // The duplicate is the same partition reached through a longer path.
  Bytes Duplicate = Partition(3);
  // The new node goes in before the four-byte end node. Its length 6 is the header plus one 16-bit
  // character. The result differs from Partition(3) in bytes and size, so comparing whole paths
  // for equality would not find this duplicate.
  Duplicate.insert(Duplicate.end() - 4, {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 6, 0, 'x', 0});
  PutCache({Partition(0), Partition(1), Partition(3), AbsentPartition(7, 0x77), Duplicate});
  StartDriver();

  EXPECT_EQ(Expand(FIRST_SIGNATURE + 3), WithLoader(Partition(3)));
  // Instances 0, 1 and 3 keep their relative order behind the match. The one for port 7 stays
  // although its disk is absent: an unmatched instance is not dropped for being unreachable.
  EXPECT_EQ(Cache(), MultiInstance({Partition(3), Partition(0), Partition(1), AbsentPartition(7, 0x77)}));
  // Written with the attributes it was created with, so the order persists.
  EXPECT_EQ(VariableAttributes(u"HDDP", gHddpCacheGuid), 7u);
  EXPECT_EQ(AllHandleSearches(), 0u);
}

TEST_F(ShortFormTest, ScanPutsANewPartitionFirst) {
  AddDisks(3);
  // The only cached instance carries another signature, so the cache cannot answer and the disks
  // must be searched.
  PutCache({Partition(0)});
  StartDriver();

  EXPECT_EQ(Expand(FIRST_SIGNATURE + 2), WithLoader(Partition(2)));
  EXPECT_EQ(Cache(), MultiInstance({Partition(2), Partition(0)}));
  EXPECT_EQ(VariableAttributes(u"HDDP", gHddpCacheGuid), 7u);
}

TEST_F(ShortFormTest, ScanWithTwelveCachedDropsTheOldest) {
  AddDisks(1);
  std::vector<Bytes> Twelve;
  for (UINT16 Index = 0; Index < 12; Index++) {
    // Ports start at 1 because port 0 holds the real disk. Signatures run from 0x9000 to 0x900B,
    // so none equals FIRST_SIGNATURE and the cache lookup must miss.
    Twelve.push_back(AbsentPartition(Index + 1, 0x9000 + Index));
  }
  PutCache(Twelve);
  StartDriver();

  EXPECT_EQ(Expand(FIRST_SIGNATURE), WithLoader(Partition(0)));
  std::vector<Bytes> Expected = {Partition(0)};
  // The new match plus the first eleven old instances make twelve; the one left out is the last,
  // with signature 0x900B.
  Expected.insert(Expected.end(), Twelve.begin(), Twelve.begin() + 11);
  EXPECT_EQ(Cache(), MultiInstance(Expected));
}

// Other firmware may have stored a longer cache: a hit on its last
// instance moves it first and cuts the rest back to twelve.
TEST_F(ShortFormTest, CacheHitInAThirteenInstanceCacheWritesTwelve) {
  AddDisks(1);
  std::vector<Bytes> Thirteen;
  for (UINT16 Index = 0; Index < 12; Index++) {
    Thirteen.push_back(AbsentPartition(Index + 1, 0x9000 + Index));
  }
  // The match sits at index 12, past the limit of twelve, so the limit may apply to what is
  // written but not to how far the lookup reads.
  Thirteen.push_back(Partition(0));
  PutCache(Thirteen);
  StartDriver();

  EXPECT_EQ(Expand(FIRST_SIGNATURE), WithLoader(Partition(0)));
  std::vector<Bytes> Expected = {Partition(0)};
  // Index 12 moved to the front and indexes 0 to 10 follow it, so index 11, signature 0x900B, is
  // the one cut.
  Expected.insert(Expected.end(), Thirteen.begin(), Thirteen.begin() + 11);
  EXPECT_EQ(Cache(), MultiInstance(Expected));
}

TEST_F(ShortFormTest, ScanOfACachedPartitionThatDidNotConnectMovesIt) {
  AddDisks(2);
  // The cached path names the partition by an outdated controller path.
  Bytes Stale = Build({sim::path::PciRoot(), sim::path::PciNode(0x1F, 2), sim::SataNode(1), HdNode(FIRST_SIGNATURE + 1)});
  // Stale holds the right hard-drive node and comes before the working path, so a matching node
  // alone must not be accepted: the path has to lead to a device as well.
  PutCache({Partition(0), Stale, Partition(1)});
  StartDriver();

  EXPECT_EQ(Expand(FIRST_SIGNATURE + 1), WithLoader(Partition(1)));
  // Only the exact Partition(1) is removed from its old place. Stale ends in the same hard-drive
  // node but runs through another controller, so it does not count as a duplicate.
  EXPECT_EQ(Cache(), MultiInstance({Partition(1), Partition(0), Stale}));
}

TEST_F(ShortFormTest, SameMbrSignatureOnTwoDisksFollowsCacheOrderThenHandleOrder) {
  AddDisks({0xCAFE0001, 0xCAFE0001});
  StartDriver();
  EXPECT_EQ(Expand(0xCAFE0001), WithLoader(Partition(0))) << "Block I/O handle order without a cache";

  // This order is the reverse of the handle order, so the result shows which of the two decides.
  PutCache({Partition(1), Partition(0)});
  EXPECT_EQ(Expand(0xCAFE0001), WithLoader(Partition(1))) << "the cache's order first";
}

TEST_F(ShortFormTest, GptPartitionNeverMatchesMbrNodeWithTheSameSignatureBytes) {
  // The first GUID field is stored little-endian as 01 00 FE CA, the same four bytes as the MBR
  // signature 0xCAFE0001. The signature type has to be compared too.
  EFI_GUID Unique = {0xCAFE0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  AttachDisk(GptImage({{Unique, 34, 200}}));
  StartDriver();

  EXPECT_TRUE(Expand(0xCAFE0001).empty());
  EXPECT_FALSE(Sim.Variables().Exists(u"HDDP", gHddpCacheGuid)) << "no match leaves the cache alone";

  // The same disk is found once the node carries the whole GUID and the GPT type, so the null
  // above was not caused by an unreachable disk.
  EFI_DEVICE_PATH_PROTOCOL *Path = PoolPath(Build({GptHdNode(Unique, 1, 34, 200), FileNode(LOADER)}));
  ExpandShortHdPath(&Path);
  ASSERT_NE(Path, nullptr);
  EXPECT_EQ(BytesOf(Path), WithLoader(PartitionPath(0, GptHdNode(Unique, 1, 34, 200))));
  FreePool(Path);
}

// Stored caches that are not one well-formed path within their size.
struct CorruptCache {
  const char *Case;
  Bytes Data;
};

// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// a byte dump when a row fails.
void PrintTo(const CorruptCache &Row, std::ostream *Out) { *Out << Row.Case; }

// ShortFormTest already derives from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in a second base.
class CorruptCacheTest : public ShortFormTest, public ::testing::WithParamInterface<CorruptCache> {};

TEST_P(CorruptCacheTest, IsDeletedAndTheScanRuns) {
  AddDisks(2);
  Sim.Variables().Put(u"HDDP", gHddpCacheGuid, 7, GetParam().Data);
  StartDriver();

  EXPECT_EQ(Expand(FIRST_SIGNATURE + 1), WithLoader(Partition(1)));
  auto Calls = Sim.Trace().ArgumentsOf("SetVariable");
  // At least two writes are needed, the deletion and then the new cache. The assertion also guards
  // the access to Calls[0].
  ASSERT_GE(Calls.size(), 2u);
  // SetVariable with a data size of zero deletes a variable.
  EXPECT_NE(Calls[0].find("size=0"), std::string::npos) << "the corrupt cache is deleted first";
  EXPECT_EQ(Cache(), Partition(1)) << "the scan's match is the only instance";
}

// Dropping 4 bytes removes the end node and leaves whole nodes; dropping 2 leaves its type and
// subtype without a length. Drop must not exceed the path's size, or the subtraction wraps.
Bytes Truncated(size_t Drop) {
  Bytes Path = Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0)});
  Path.resize(Path.size() - Drop);
  return Path;
}

// Bytes 2 and 3 of a node are its little-endian length. Length 2 is less than the header, length 0
// would keep a walk on the same node forever, and 0x40 claims 64 bytes where 8 are stored.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CorruptCacheTest,
    ::testing::Values(CorruptCache{"node length below 4", {0x02, 0x01, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00}},
                      CorruptCache{"zero-length node", {0x01, 0x01, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00}},
                      CorruptCache{"node running past the size", {0x01, 0x01, 0x40, 0x00, 0x7F, 0xFF, 0x04, 0x00}},
                      CorruptCache{"no end node", Truncated(4)},
                      CorruptCache{"end node cut short", Truncated(2)},
                      CorruptCache{"end node longer than 4", {0x7F, 0xFF, 0x06, 0x00, 0x00, 0x00}},
                      CorruptCache{"three bytes", {0x7F, 0xFF, 0x04}}),
    [](const auto &Info) {
      std::string Name = Info.param.Case;
      // GoogleTest accepts only letters, digits and underscores here, so "zero-length node"
      // becomes "zero_length_node". The results must stay distinct. The cast is needed because
      // isalnum is undefined for negative char values.
      std::replace_if(Name.begin(), Name.end(), [](char C) { return !std::isalnum(static_cast<unsigned char>(C)); }, '_');
      return Name;
    });

TEST_F(ShortFormTest, NoMatchGivesNullAndLeavesTheCache) {
  AddDisks(2);
  PutCache({Partition(0)});
  StartDriver();

  EXPECT_TRUE(Expand(0x0BADF00D).empty());
  EXPECT_EQ(CacheWrites(), 0u);
  EXPECT_EQ(Cache(), Partition(0));
}

TEST_F(ShortFormTest, FromCacheConnectsNothingAndWritesNothing) {
  AddDisks(3);
  PutCache({Partition(0), Partition(2)});
  StartDriver();

  EFI_DEVICE_PATH_PROTOCOL *Path = PoolPath(ShortForm(FIRST_SIGNATURE + 2));
  // The match is the second instance, yet this variant must not move it to the front as
  // ExpandShortHdPath would.
  ExpandShortHdPathFromCache(&Path);
  ASSERT_NE(Path, nullptr);
  EXPECT_EQ(BytesOf(Path), WithLoader(Partition(2)));
  FreePool(Path);

  // No match: null, and the short form is still the caller's to free.
  EFI_DEVICE_PATH_PROTOCOL *Short = PoolPath(ShortForm(FIRST_SIGNATURE + 1));
  // The call sets the pointer it is given to null, so a second variable is passed and Short keeps
  // the address to free.
  EFI_DEVICE_PATH_PROTOCOL *Result = Short;
  ExpandShortHdPathFromCache(&Result);
  EXPECT_EQ(Result, nullptr);
  FreePool(Short);

  EXPECT_EQ(Sim.Trace().Count("ConnectController"), 0u);
  EXPECT_EQ(CacheWrites(), 0u);
}

TEST_F(ShortFormTest, FailingAllocationsLeakNothing) {
  // The body works on the machine it is handed, not on Sim, so AddDisks and PutCache cannot be
  // used and the setup is repeated on M.
  uint64_t Allocations = sim::ForEachFailingAllocation([&](sim::Machine &M) {
    M.Add<sim::StorageDrivers>();
    // Reusing the fixture's PCI function keeps the paths that PartitionPath builds valid for this
    // machine too.
    auto &Sata = M.Add<sim::StorageController>(this->Sata().Pci().Function());
    for (UINT32 Index = 0; Index < 3; Index++) {
      auto Disk = std::make_shared<sim::Medium>();
      Disk->Data = MbrImage(FIRST_SIGNATURE + Index, {{PARTITION_START, PARTITION_BLOCKS}});
      Sata.Attach("disk", Disk);
    }
    M.Variables().Put(u"HDDP", gHddpCacheGuid, 7,
                      MultiInstance({PartitionPath(0, HdNode(FIRST_SIGNATURE)), AbsentPartition(5, 1),
                                     PartitionPath(2, HdNode(FIRST_SIGNATURE + 2))}));
    M.Boot();
    InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
    // The two signatures take different routes: the first is the third cached instance and gets
    // moved to the front, the second is not cached and needs the search of the disks.
    for (UINT32 Signature : {FIRST_SIGNATURE + 2, FIRST_SIGNATURE + 1}) {
      auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(ShortForm(Signature).size(),
                                                                            ShortForm(Signature).data()));
      if (Path == nullptr) {
        // The input's own allocation can be the one that fails; there is then nothing to expand or
        // free.
        continue;
      }
      ExpandShortHdPath(&Path);
      FreePool(Path);
    }
  });
  // A low count would mean that the body hardly reached the code under test, and the test would
  // pass without proving anything.
  EXPECT_GT(Allocations, 10u);
}

}  // namespace
}  // namespace bootexec_test

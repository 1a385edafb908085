/** @file
  The search for the recovery target: the GPT volume holding a boot
  manager, the MBR partition labelled "QV_RECOVERY" with the legacy record
  it fills, and the storage-security disk that stands in for it.
**/
#include <algorithm>
#include <cstring>

#include "support/RecoveryMachine.h"
#include "recovery/LegacyRecoveryRecord.h"
#include "recovery/MbrRecoveryPartition.h"
#include "recovery/RecoveryVolume.h"

namespace recovery_test {
namespace {

// Either of these two files on a GPT volume makes it a recovery target; the cases below try each
// alone.
constexpr const char16_t *kOsLoader = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
constexpr const char16_t *kQvLoader = u"\\EFI\\QV\\SystemRecovery\\bootmgfw.efi";

// The searches return only found or not found, so these helpers let a test check the rest: the
// handle a search stored, the blocks it read and the legacy record it left.
class RecoverySearch : public RecoveryMachine {
 protected:
  // Takes a plain function pointer because both searches have the same signature and no arguments.
  // The check that the run returned is an EXPECT, since ASSERT cannot be used in a function that
  // returns a value; a run that ends early therefore reports a failure and gives FALSE.
  BOOLEAN Run(BOOLEAN (*Search)()) {
    BOOLEAN Found = FALSE;
    EXPECT_TRUE(Sim.Run([&] { Found = Search(); }).Returned);
    return Found;
  }
  UINT64 ValueOf(EFI_HANDLE Handle) { return reinterpret_cast<UINTN>(Handle); }
  bool WasRead(UINT64 Lba) {
    for (const std::string &Arguments : Sim.Trace().ArgumentsOf("BlockIo.ReadBlocks")) {
      // The space after the number is part of the match: without it, a question about block 100
      // would also be answered by a read of block 1000.
      if (Arguments.rfind("lba=" + std::to_string(Lba) + " ", 0) == 0) {
        return true;
      }
    }
    return false;
  }
  // An MBR disk image of 4096 blocks with these partitions, each holding
  // an NTFS volume with its label.
  struct LabelledPartition {
    UINT32 Start;
    UINT8 Type;
    std::u16string Label;
  };
  Bytes MbrDisk(const std::vector<LabelledPartition> &Partitions) {
    std::vector<sim::MbrPartition> Entries;
    for (const LabelledPartition &Partition : Partitions) {
      // Each partition is 512 blocks long whatever its type, so a start of up to 3584 keeps it
      // inside the image of 4096 blocks.
      Entries.push_back({Partition.Start, 512, Partition.Type});
    }
    Bytes Image = sim::MbrImage(0x1234, Entries, 4096);
    for (const LabelledPartition &Partition : Partitions) {
      // Volumes go in after the partition table and in the order given; where two of them overlap,
      // the later one's bytes stay.
      sim::PutNtfsVolume(Image, Partition.Start, Partition.Label);
    }
    return Image;
  }
};

// ----- GPT -----

struct GptCase {
  const char *Name;
  // Chooses the partition style of the disk; Files go on its volume either way, so the loader's
  // presence and the style can be varied apart.
  bool Gpt;
  std::vector<std::u16string> Files;
  bool Found;
};

class GptSearch : public RecoverySearch, public ::testing::WithParamInterface<GptCase> {};

TEST_P(GptSearch, FindsAGptVolumeWithEitherBootManager) {
  const GptCase &Case = GetParam();
  if (Case.Gpt) {
    AttachGptDisk(Case.Files);
  } else {
    AttachMbrVolumeDisk(Case.Files);
  }
  StartAndConnect();
  EXPECT_EQ(Run(FindGptRecoveryVolume), Case.Found);
  if (Case.Found) {
    // The handle is looked up after the search, since a volume has one only once the drivers have
    // connected. The variable must hold that same value, because the recovery boot turns it back
    // into a handle.
    EXPECT_EQ(HandleVariable(u"Gpt_OS_Recovery_Handle"), ValueOf(GptVolumeHandle(0)));
    EXPECT_EQ(Attributes(u"Gpt_OS_Recovery_Handle"), EFI_VARIABLE_BOOTSERVICE_ACCESS);
  } else {
    EXPECT_FALSE(Sim.Variables().Exists(u"Gpt_OS_Recovery_Handle", gPlatformVendorGuid));
  }
  EXPECT_TRUE(Region->Calls.empty()) << "the GPT search leaves the legacy record alone";
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, GptSearch,
    ::testing::Values(GptCase{"OsBootManager", true, {kOsLoader}, true},
                      GptCase{"OnlyTheSystemRecoveryCopy", true, {kQvLoader}, true},
                      GptCase{"NeitherLoader", true, {u"\\EFI\\BOOT\\BOOTX64.EFI"}, false},
                      GptCase{"MbrPartitionWithTheLoader", false, {kOsLoader}, false}),
    [](const ::testing::TestParamInfo<GptCase> &Info) { return Info.param.Name; });

// Three disks in a row, without a loader, with one and with another: the second must win, although
// the third would qualify as well.
TEST_F(RecoverySearch, TheFirstGptVolumeWithALoaderIsTakenAndEveryRootClosed) {
  auto Empty = AttachGptDisk({});
  auto Loader = AttachGptDisk({kQvLoader});
  auto Later = AttachGptDisk({kOsLoader});
  StartAndConnect();
  EXPECT_TRUE(Run(FindGptRecoveryVolume));
  EXPECT_EQ(HandleVariable(u"Gpt_OS_Recovery_Handle"), ValueOf(GptVolumeHandle(1)));
  EXPECT_EQ(Later->Opens, 0u) << "the search stops at the first volume found";
  // One tree was rejected and the other accepted, so both ways out of the check must close what
  // they opened. Later is left out because it was never opened.
  for (const auto &Tree : {Empty, Loader}) {
    EXPECT_GT(Tree->Opens, 0u);
    EXPECT_EQ(Tree->OpenFiles, 0);
  }
}

TEST_F(RecoverySearch, IsGptPartitionHandleReadsTheFirstHardDriveNode) {
  AttachGptDisk({});
  AttachMbrVolumeDisk({});
  StartAndConnect();
  // The two nodes disagree, so this path tells the first from the last: a search that went on to
  // the MBR node would answer FALSE.
  EFI_HANDLE PathOnly = Sim.AddDevicePathHandle(
      sim::path::Build({sim::path::PciRoot(), sim::GptHdNode(kOsPartition, 1, 34, 199),
                        sim::MbrHdNode(1, 1, 64, 128)}),
      "GPT node before an MBR node");
  EFI_HANDLE NoPath = Sim.CreateHandle("no device path");
  EXPECT_TRUE(IsGptPartitionHandle(GptVolumeHandle(0)));
  EXPECT_TRUE(IsGptPartitionHandle(PathOnly));
  EXPECT_FALSE(IsGptPartitionHandle(PartitionHandle(1, sim::MbrHdNode(0x4D42, 1, 64, 128))));
  EXPECT_FALSE(IsGptPartitionHandle(DiskHandle(0))) << "the whole disk has no hard-drive node";
  Bytes Unsigned = sim::MbrHdNode(1, 1, 64, 128);
  // The hard-drive node is 42 bytes long, with the partition format at byte 40 and the signature
  // type at byte 41, its last.
  Unsigned[41] = 0;  // SignatureType: no signature
  EXPECT_FALSE(IsGptPartitionHandle(
      Sim.AddDevicePathHandle(sim::path::Build({sim::path::PciRoot(), Unsigned}), "partition without a signature")));
  // A hard-drive node cut one byte before its signature type, followed by
  // a valid node whose first byte (type 2, ACPI) is where the type would be.
  Bytes Cut = sim::MbrHdNode(1, 1, 64, 128);
  // Bytes 0 to 40 remain, and the length field is set to 41 to match, so a walk along the path
  // still lands on the ACPI node. A reader that did not check the length would take that node's
  // type, 2, for the GUID signature type and answer TRUE.
  Cut.resize(41);
  Cut[2] = 41;
  const Bytes Acpi = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00};
  EXPECT_FALSE(IsGptPartitionHandle(Sim.AddDevicePathHandle(sim::path::Build({sim::path::PciRoot(), Cut, Acpi}),
                                                            "hard-drive node cut before its signature type")));
  EXPECT_FALSE(IsGptPartitionHandle(NoPath));
  EXPECT_FALSE(IsGptPartitionHandle(nullptr));
}

// ----- MBR -----

TEST_F(RecoverySearch, TheLabelOnTheSecondDiskRecordsThatDiskAndItsPartitionStart) {
  AttachDisk(MbrDisk({{100, 0x07, u"Windows"}}));
  AttachDisk(MbrDisk({{300, 0x07, u"Data"}, {1200, 0x83, u"QV_RECOVERY"}}));
  // An armed flag and a start of 77 stand for an earlier search; neither value may survive this
  // one.
  sim::SetLegacyRecoveryRecordBytes(Sim, 1, 77);
  StartAndConnect();
  EXPECT_TRUE(Run(FindMbrRecoveryPartition));
  EXPECT_EQ(HandleVariable(u"Mbr_OS_Recovery_Handle"), ValueOf(DiskHandle(1)));
  EXPECT_EQ(Attributes(u"Mbr_OS_Recovery_Handle"), EFI_VARIABLE_BOOTSERVICE_ACCESS);
  EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), 1200u);
  EXPECT_EQ(sim::LegacyRecoveryArmed(Sim), 0) << "the reset before the search cleared the flag; setting the LBA keeps it";
  // Two unlock and lock pairs: one for the reset before the search, one for storing the partition
  // start. The region must be locked again after each write, not just once at the end.
  ASSERT_EQ(Region->Calls.size(), 4u);
  for (size_t Index = 0; Index < 4; Index++) {
    EXPECT_EQ(Region->Calls[Index].Member, Index % 2 == 0 ? "UnLock" : "Lock");
    EXPECT_EQ(Region->Calls[Index].Start, 0xF8000u);
    EXPECT_EQ(Region->Calls[Index].Length, 0x85u);
    EXPECT_TRUE(Region->Calls[Index].GranularityGiven);
  }
}

// A target counts as found only once its handle is recorded: the recovery
// boot reads nothing else.
TEST_F(RecoverySearch, ATargetWhoseHandleCannotBeRecordedIsNotFound) {
  AttachGptDisk({kOsLoader});
  AttachDisk(MbrDisk({{1200, 0x83, u"QV_RECOVERY"}}));
  StartAndConnect();
  // The last argument limits the failure to one write, so the first search of each kind fails and
  // the second can store its handle with nothing else changed.
  Sim.Variables().FailSet(u"Gpt_OS_Recovery_Handle", EFI_DEVICE_ERROR, 1);
  Sim.Variables().FailSet(u"Mbr_OS_Recovery_Handle", EFI_OUT_OF_RESOURCES, 1);
  EXPECT_FALSE(Run(FindGptRecoveryVolume));
  EXPECT_FALSE(Run(FindMbrRecoveryPartition));
  EXPECT_TRUE(Run(FindGptRecoveryVolume)) << "recorded at the next search";
  EXPECT_TRUE(Run(FindMbrRecoveryPartition));
}

TEST_F(RecoverySearch, OtherPartitionTypesAndStartZeroAreNeverRead) {
  // The FAT32 entry comes first and carries the same label, so a search that ignored the type
  // would record 500 instead of 700.
  Bytes Image = MbrDisk({{500, 0x0C, u"QV_RECOVERY"}, {700, 0x07, u"QV_RECOVERY"}});
  // An entry of the accepted type that starts at LBA 0.
  Image[0x1BE + 2 * 16 + 4] = 0x07;
  auto Disk = AttachDisk(Image);
  StartAndConnect();
  EXPECT_TRUE(Run(FindMbrRecoveryPartition));
  EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), 700u);
  EXPECT_FALSE(WasRead(500)) << "a FAT32 LBA partition is not an NTFS candidate";
  // Sector 0, then the 0x07 partition's boot sector and its record.
  EXPECT_EQ(Disk->ReadCalls, 3u);
}

TEST_F(RecoverySearch, TheWholeRecordIsSearchedNotJustItsFirstBlock) {
  // A 1 KiB record on 512-byte blocks with the name in its second half.
  Bytes Image = sim::MbrImage(0x1234, {{100, 512, 0x07}}, 4096);
  // The name is placed at byte 600 of the record, which is byte 88 of its second block; a search
  // of the first 512 bytes would miss it.
  sim::PutNtfsVolume(Image, 100, u"QV_RECOVERY", sim::NtfsGeometry{}, 600);
  AttachDisk(Image);
  StartAndConnect();
  EXPECT_TRUE(Run(FindMbrRecoveryPartition));
  EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), 100u);
}

TEST_F(RecoverySearch, ARecordRunningPastTheDiskIsNotRead) {
  // The record starts on the last block (1 + 511 * 8 + 3 * 2 = 4095); its
  // second half would lie past the disk.
  Bytes Image = sim::MbrImage(0x1234, {{1, 512, 0x07}}, 4096);
  sim::NtfsGeometry Geometry;
  Geometry.MftCluster = 511;
  Bytes Boot = sim::NtfsBootSector(Geometry);
  // Only the boot sector is written, at block 1: the record it points to would need blocks 4095
  // and 4096, and the image ends with block 4095.
  std::memcpy(Image.data() + 512, Boot.data(), Boot.size());
  AttachDisk(Image);
  StartAndConnect();
  EXPECT_FALSE(Run(FindMbrRecoveryPartition));
  // The boot sector was read, so the partition itself was accepted and it was the record's
  // position that stopped the search.
  EXPECT_TRUE(WasRead(1));
  EXPECT_FALSE(WasRead(4095));
}

// The same record on a disk one block longer ends on its last block: it is
// read whole, and the label in its second half is found.
TEST_F(RecoverySearch, ARecordEndingOnTheLastBlockIsRead) {
  // With 4097 blocks the record takes 4095 and 4096, the last two. The table gives the partition
  // only blocks 1 to 512, so the limit tested here is the end of the disk, not that of the
  // partition.
  Bytes Image = sim::MbrImage(0x1234, {{1, 512, 0x07}}, 4097);
  sim::NtfsGeometry Geometry;
  Geometry.MftCluster = 511;
  sim::PutNtfsVolume(Image, 1, u"QV_RECOVERY", Geometry, 600);
  AttachDisk(Image);
  StartAndConnect();
  EXPECT_TRUE(Run(FindMbrRecoveryPartition));
  EXPECT_TRUE(WasRead(4095));
  EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), 1u);
}

TEST_F(RecoverySearch, NoLabelButAStorageSecurityDiskStandsInWithNoPartitionRecorded) {
  AttachDisk(MbrDisk({{100, 0x07, u"Windows"}}));
  AttachSecurityDrive(false, MbrDisk({{100, 0x07, u"QV_RECOVERX"}}));
  AttachSecurityDrive(false);
  sim::SetLegacyRecoveryRecordBytes(Sim, 1, 5);
  StartAndConnect();
  EXPECT_TRUE(Run(FindMbrRecoveryPartition));
  EXPECT_EQ(HandleVariable(u"Mbr_OS_Recovery_Handle"), ValueOf(DiskHandle(1)));
  EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), LEGACY_RECOVERY_NO_PARTITION);
  EXPECT_EQ(sim::LegacyRecoveryArmed(Sim), 0);
}

TEST_F(RecoverySearch, AGptPartitionWithStorageSecurityIsNoStandIn) {
  AttachGptDisk({});
  AttachDisk(MbrDisk({{100, 0x07, u"Windows"}}));
  StartAndConnect();
  sim::SecurityDrive Drive;
  EFI_HANDLE Partition = GptVolumeHandle(0);
  ASSERT_NE(Partition, nullptr);
  sim::InstallStorageSecurity(Sim, Partition, Drive);
  EXPECT_FALSE(Run(FindMbrRecoveryPartition));
  EXPECT_FALSE(Sim.Variables().Exists(u"Mbr_OS_Recovery_Handle", gPlatformVendorGuid));
}

TEST_F(RecoverySearch, NothingFoundStillResetsTheRecordFirst) {
  AttachDisk(MbrDisk({{100, 0x07, u"Windows"}}));
  sim::SetLegacyRecoveryRecordBytes(Sim, 1, 5);
  StartAndConnect();
  EXPECT_FALSE(Run(FindMbrRecoveryPartition));
  EXPECT_FALSE(Sim.Variables().Exists(u"Mbr_OS_Recovery_Handle", gPlatformVendorGuid));
  EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), LEGACY_RECOVERY_NO_PARTITION);
  EXPECT_EQ(sim::LegacyRecoveryArmed(Sim), 0);
  auto Calls = Sim.Trace().Entries();
  auto FirstRead = std::find_if(Calls.begin(), Calls.end(), [](const sim::TraceEntry &E) { return E.Service == "BlockIo.ReadBlocks"; });
  auto Lock = std::find_if(Calls.begin(), Calls.end(), [](const sim::TraceEntry &E) { return E.Service == "LegacyRegion2.Lock"; });
  // A search that finds no such call gives the end of the list. If the lock never happened its
  // position is therefore the largest possible, and the comparison fails as it should.
  EXPECT_LT(Lock - Calls.begin(), FirstRead - Calls.begin()) << "the record is reset before any disk is read";
}

TEST_F(RecoverySearch, BadBootSectorsAndPartitionsPastTheDiskAreSkipped) {
  // Partition 1 starts past the end of the disk; partition 2's boot sector
  // gives a record past the end; partition 3 has a zero cluster size;
  // partition 4 is the recovery partition.
  Bytes Image = MbrDisk({{3000, 0x07, u"QV_RECOVERY"}, {1200, 0x07, u"QV_RECOVERY"}});
  UINT32 PastTheEnd = 9000;
  // Byte 8 of a partition entry holds its start, here moved from 3000 to 9000 on a disk of 4096
  // blocks.
  std::memcpy(Image.data() + 0x1BE + 8, &PastTheEnd, 4);
  UINT64 FarMft = 0x100000;
  // Byte 0x30 of an NTFS boot sector holds the cluster of the master file table. Cluster 0x100000
  // is 1048576, past the end of this disk even at one block for each cluster.
  std::memcpy(Image.data() + 1200 * 512 + 0x30, &FarMft, 8);
  Image[0x1BE + 2 * 16 + 4] = 0x07;
  UINT32 Third = 1600, Fourth = 2000;
  std::memcpy(Image.data() + 0x1BE + 2 * 16 + 8, &Third, 4);
  sim::PutNtfsVolume(Image, Third, u"QV_RECOVERY");
  // The cluster size is cleared after the whole volume has been written, so the labelled record is
  // in place and the zero is the only reason to pass over this partition.
  Image[Third * 512 + 0x0D] = 0;
  Image[0x1BE + 3 * 16 + 4] = 0x83;
  std::memcpy(Image.data() + 0x1BE + 3 * 16 + 8, &Fourth, 4);
  sim::PutNtfsVolume(Image, Fourth, u"QV_RECOVERY");
  AttachDisk(Image);
  StartAndConnect();
  EXPECT_TRUE(Run(FindMbrRecoveryPartition));
  // The second and third volumes carry the label too, so accepting either by mistake would show
  // here as 1200 or 1600. Reaching the fourth also shows that a bad partition is skipped and does
  // not end the search of its disk.
  EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), Fourth);
  EXPECT_FALSE(WasRead(PastTheEnd));
}

TEST_F(RecoverySearch, DevicesWithBlocksUnder512BytesAreSkipped) {
  Bytes Image = MbrDisk({{100, 0x07, u"QV_RECOVERY"}});
  auto Disk = AttachDisk(Image, 256);
  Disk->Security = std::make_shared<sim::SecurityDrive>();
  StartAndConnect();
  EXPECT_FALSE(Run(FindMbrRecoveryPartition)) << "neither searched nor a stand-in";
  EXPECT_EQ(Disk->ReadCalls, 0u);
}

// ----- The legacy record -----

TEST_F(RecoverySearch, LegacyRecordRequests) {
  StartAndConnect();
  struct Step {
    // Request 0 resets the record, 1 stores Value as the partition start and 2 arms it. Value
    // counts for request 1 alone: the 9 in the other rows must never appear as the start.
    UINT8 Request;
    UINT32 Value;
    UINT8 Armed;
    UINT32 Lba;
  };
  // Reset, arm with no partition (nothing changes), set (flag kept), arm,
  // set again (still armed), reset.
  for (const Step &Row : {Step{0, 9, 0, 0xFFFFFFFF}, Step{2, 9, 0, 0xFFFFFFFF}, Step{1, 0x12345678, 0, 0x12345678},
                          Step{2, 9, 1, 0x12345678}, Step{1, 42, 1, 42}, Step{0, 9, 0, 0xFFFFFFFF}}) {
    SCOPED_TRACE(int(Row.Request));
    // Starts as an error, so that the success expected below can only come from the call. Arming
    // with no partition stored also reports success, though it leaves the flag at 0.
    EFI_STATUS Status = EFI_DEVICE_ERROR;
    ASSERT_TRUE(Sim.Run([&] { Status = SetLegacyRecoveryRecord(Row.Request, Row.Value); }).Returned);
    EXPECT_EQ(Status, EFI_SUCCESS);
    EXPECT_EQ(sim::LegacyRecoveryArmed(Sim), Row.Armed);
    EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), Row.Lba);
  }
  // The bytes beside the two fields are not touched.
  EXPECT_EQ(Sim.Hardware().LowMemory()[0xF8079], 0);
  // The two bytes checked, 0xF8079 and 0xF807F, enclose five: the flag of one byte and the start
  // of four. A write that was too wide or one byte off would reach one of them.
  EXPECT_EQ(Sim.Hardware().LowMemory()[0xF807F], 0);
}

TEST_F(RecoverySearch, LegacyRecordUnlockFailureWritesNothing) {
  Region->UnLockStatus = EFI_ACCESS_DENIED;
  // Both values differ from what a reset leaves, 0 and 0xFFFFFFFF, so even a partial write after
  // the refused unlock would be seen.
  sim::SetLegacyRecoveryRecordBytes(Sim, 1, 5);
  StartAndConnect();
  EFI_STATUS Status = EFI_SUCCESS;
  ASSERT_TRUE(Sim.Run([&] { Status = SetLegacyRecoveryRecord(LEGACY_RECOVERY_RESET, 0); }).Returned);
  EXPECT_EQ(Status, EFI_ACCESS_DENIED);
  EXPECT_EQ(sim::LegacyRecoveryArmed(Sim), 1);
  EXPECT_EQ(sim::LegacyRecoveryStartLba(Sim), 5u);
}

}  // namespace
}  // namespace recovery_test

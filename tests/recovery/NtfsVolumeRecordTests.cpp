/** @file
  Reading the bytes a disk hands the recovery search: the NTFS boot
  sector's geometry, the label search in the volume-name record, and a
  drive's TCG discovery response. Disks are outside input: every bad
  value gives a clean refusal.
**/
#include <gtest/gtest.h>

#include <cstring>

#include "recovery/LockedDriveReset.h"
#include "recovery/NtfsVolumeRecord.h"
#include "sim/MachineTest.h"
#include "sim/devices/NtfsVolume.h"
#include "sim/devices/StorageSecurity.h"

namespace recovery_test {
namespace {

using sim::Bytes;

// One row: the boot sector fields and disk size to feed in, then the expected status and outputs.
// Refused rows expect 0 in both outputs.
struct GeometryCase {
  const char *Name;
  UINT16 BytesPerSector;
  UINT8 SectorsPerCluster;
  UINT64 MftCluster;
  // Sixteen bits wide so that a row can also set the byte after the one-byte count. Small values
  // count whole clusters; from 0x80 up the byte is a negative exponent, so 0xF6 is -10 and means
  // 2^10 = 1024 bytes.
  UINT16 ClustersPerRecord;
  EFI_LBA LastBlock;
  EFI_STATUS Status;
  EFI_LBA Lba;  // with a partition at 2048
  UINT64 Size;
};

// Serves both the table and the plain null test below, which must not call GetParam because it has
// no row.
class NtfsGeometry : public sim::MachineTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(NtfsGeometry, LocatesFileRecordThreeOrRefusesCleanly) {
  const GeometryCase &Case = GetParam();
  // Everything but the four fields stays zero, so the successful rows also show that no other boot
  // sector content is required.
  Bytes Sector(512, 0);
  std::memcpy(Sector.data() + 0x0B, &Case.BytesPerSector, 2);
  Sector[0x0D] = Case.SectorsPerCluster;
  std::memcpy(Sector.data() + 0x30, &Case.MftCluster, 8);
  std::memcpy(Sector.data() + 0x40, &Case.ClustersPerRecord, 2);
  EFI_BLOCK_IO_MEDIA Media{};
  Media.BlockSize = 512;
  Media.LastBlock = Case.LastBlock;
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  BlockIo.Media = &Media;

  // Filled with a value no row expects, so a refusal that left the outputs untouched would fail
  // the test.
  EFI_LBA Lba = 0x55;
  UINT64 Size = 0x55;
  EXPECT_EQ(LocateNtfsVolumeRecord(&BlockIo, Sector.data(), 2048, &Lba, &Size), Case.Status);
  EXPECT_EQ(Lba, Case.Lba);
  EXPECT_EQ(Size, Case.Size);
}

// Far beyond the records placed by the ordinary rows, so those rows do not meet the end-of-disk
// check.
constexpr EFI_LBA kDisk = 0x100000;

// Results count the volume's own sectors: with 4096-byte sectors, three 1024-byte records fill
// 3072 bytes, less than one sector, so only the 4 MFT sectors are added. Exponent 22 (0xEA) gives
// the 4 MiB limit and 23 exceeds it. The end-of-disk rows place the record at 2048 + 38: a last
// block one lower refuses it, an equal one accepts it. In the wrapping row 2^57 clusters of 2^7
// sectors make 2^64, which would become 0 and look like a valid low address.
INSTANTIATE_TEST_SUITE_P(
    BootSectors, NtfsGeometry,
    ::testing::Values(
        // 2048 + 4 clusters of 8 sectors + 3 records of 2 sectors.
        GeometryCase{"UsualOneKibRecords", 512, 8, 4, 0xF6, kDisk, EFI_SUCCESS, 2048 + 32 + 6, 1024},
        GeometryCase{"FourKibSectorsHoldSeveralRecords", 4096, 1, 4, 0xF6, kDisk, EFI_SUCCESS, 2048 + 4, 1024},
        // Whole clusters: 2 clusters of 4 sectors a record, 1024-byte sectors.
        GeometryCase{"RecordsOfWholeClusters", 1024, 4, 10, 2, kDisk, EFI_SUCCESS, 2048 + 40 + 24, 8192},
        GeometryCase{"LargestRecordOfFourMib", 512, 8, 4, 0xEA, kDisk, EFI_SUCCESS, 2048 + 32 + 3 * 8192, 0x400000},
        GeometryCase{"RecordAboveFourMib", 512, 8, 4, 0xE9, kDisk, EFI_NOT_FOUND, 0, 0},
        GeometryCase{"ZeroClusterSize", 512, 0, 4, 0xF6, kDisk, EFI_INVALID_PARAMETER, 0, 0},
        GeometryCase{"ZeroSectorSize", 0, 8, 4, 0xF6, kDisk, EFI_INVALID_PARAMETER, 0, 0},
        GeometryCase{"ZeroClustersPerRecord", 512, 8, 4, 0, kDisk, EFI_NOT_FOUND, 0, 0},
        GeometryCase{"ClustersPerRecord0x80", 512, 8, 4, 0x80, kDisk, EFI_INVALID_PARAMETER, 0, 0},
        GeometryCase{"ExponentOf32", 512, 8, 4, 0xE0, kDisk, EFI_INVALID_PARAMETER, 0, 0},
        GeometryCase{"HighByteSet", 512, 8, 4, 0x01F6, kDisk, EFI_INVALID_PARAMETER, 0, 0},
        GeometryCase{"RecordPastTheDisk", 512, 8, 4, 0xF6, 2048 + 37, EFI_NOT_FOUND, 0, 0},
        GeometryCase{"RecordOnTheLastBlock", 512, 8, 4, 0xF6, 2048 + 38, EFI_SUCCESS, 2048 + 38, 1024},
        GeometryCase{"MftClusterThatWraps", 512, 0x80, 0x0200000000000000, 0xF6, ~EFI_LBA{0}, EFI_NOT_FOUND, 0,
                     0}),
    [](const ::testing::TestParamInfo<GeometryCase> &Info) { return Info.param.Name; });

// Each call nulls one pointer and keeps the others set, so each of the three needs its own check.
TEST_F(NtfsGeometry, NullArgumentsAreRefused) {
  EFI_BLOCK_IO_MEDIA Media{};
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  BlockIo.Media = &Media;
  Bytes Sector = sim::NtfsBootSector({});
  EFI_LBA Lba = 0;
  UINT64 Size = 0;
  EXPECT_EQ(LocateNtfsVolumeRecord(&BlockIo, nullptr, 0, &Lba, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LocateNtfsVolumeRecord(&BlockIo, Sector.data(), 0, nullptr, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LocateNtfsVolumeRecord(&BlockIo, Sector.data(), 0, &Lba, nullptr), EFI_INVALID_PARAMETER);
}

// The label as NTFS stores it is followed by padding; the pattern includes
// the null, so a longer name does not match.
class RecoveryBytes : public sim::MachineTest {};

TEST_F(RecoveryBytes, LabelIsFoundAtAnyOffsetWithItsNullOnly) {
  struct Case {
    const char *Name;
    Bytes Record;
    bool Found;
  };
  Bytes Odd = sim::NtfsVolumeNameRecord(u"QV_RECOVERY", 3);
  Bytes Longer = sim::NtfsVolumeNameRecord(u"QV_RECOVERYX");
  Bytes Other = sim::NtfsVolumeNameRecord(u"Windows");
  // The filler is not zero, so it cannot pass for the label's closing null.
  Bytes AtEnd(40, 0xEE);
  const char Label[] = "Q\0V\0_\0R\0E\0C\0O\0V\0E\0R\0Y\0\0";
  // Eleven letters and the null take 24 bytes, the last zero coming from the literal's own
  // terminator. Copied to offset 16 of 40, they end exactly with the buffer, which catches a
  // search that stops one position early.
  std::memcpy(AtEnd.data() + 16, Label, 24);
  // Drops half of the closing null: 23 matching bytes must not count as the label.
  Bytes CutShort(AtEnd.begin(), AtEnd.end() - 1);
  for (const Case &Row : {Case{"even offset", sim::NtfsVolumeNameRecord(u"QV_RECOVERY"), true},
                          Case{"odd offset", Odd, true}, Case{"followed by a character", Longer, false},
                          Case{"another name", Other, false}, Case{"in the last 24 bytes", AtEnd, true},
                          Case{"cut one byte short", CutShort, false}, Case{"empty", Bytes{}, false}}) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(HoldsRecoveryLabel(Row.Record.data(), Row.Record.size()), Row.Found);
  }
}

// The size passed in decides, not the buffer behind it: the 68-byte row hands over the same full
// response as the 69-byte row and is still refused.
TEST_F(RecoveryBytes, TcgLockingEnabledNeedsVersionOneAndBothBitsWithin69Bytes) {
  Bytes Enabled = sim::TcgDiscoveryResponse(true, true);
  Bytes OnlySupported = sim::TcgDiscoveryResponse(true, false);
  Bytes OnlyEnabled = sim::TcgDiscoveryResponse(false, true);
  Bytes Version2 = Enabled;
  // The version is the high half of this byte: 0x20 reads as 2 and is refused, while 0x1F below
  // still reads as 1 because the low half is ignored.
  Version2[66] = 0x20;
  Bytes VersionLowNibble = Enabled;
  VersionLowNibble[66] = 0x1F;
  struct Case {
    const char *Name;
    const Bytes &Response;
    UINTN Size;
    bool Locked;
  };
  for (const Case &Row : {Case{"enabled", Enabled, Enabled.size(), true},
                          Case{"exactly 69 bytes", Enabled, 69, true},
                          Case{"68 bytes", Enabled, 68, false},
                          Case{"supported, not enabled", OnlySupported, OnlySupported.size(), false},
                          Case{"enabled, not supported", OnlyEnabled, OnlyEnabled.size(), false},
                          Case{"descriptor version 2", Version2, Version2.size(), false},
                          Case{"version 1 with other low bits", VersionLowNibble, VersionLowNibble.size(), true}}) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(IsLockingEnabledResponse(Row.Response.data(), Row.Size), Row.Locked);
  }
  // A size that would be long enough leaves the null pointer as the reason to refuse.
  EXPECT_FALSE(IsLockingEnabledResponse(nullptr, 512));
}

}  // namespace
}  // namespace recovery_test

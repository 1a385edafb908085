/** @file
  BitLocker volumes on an option's disk: the volume boot sector as BitLocker
  writes it, each partition of a disk, and the option's fixed disk.
**/
#include <cstring>

#include "classify/EncryptedDisk.h"
#include "support/BootExecFixture.h"

namespace bootexec_test {
namespace {

using sim::path::Build;

// A 512-byte sector: a BitLocker volume boot sector unless changed.
Bytes FveSector() {
  Bytes Sector(512, 0);
  std::memcpy(Sector.data() + 3, "-FVE-FS-", 8);
  Sector[11] = 0x00;  // bytes per sector 512, as BitLocker writes it
  Sector[12] = 0x02;
  Sector[13] = 0x08;
  Sector[510] = 0x55;
  Sector[511] = 0xAA;
  return Sector;
}

TEST(EncryptedVolumeBootSector, Recognition) {
  struct Row {
    const char *Case;
    size_t Offset;
    UINT8 Value;
    bool Encrypted;
  };
  for (const Row &R : std::vector<Row>{{"as written", 0, 0xEB, true},
                                       {"other OEM name", 3, 'N', false},
                                       {"non-zero byte 14", 14, 1, false},
                                       {"non-zero byte 20", 20, 1, false},
                                       {"non-zero word at 22", 23, 1, false},
                                       {"non-zero dword at 32", 35, 1, false},
                                       {"byte 21 is free", 21, 0xF8, true}}) {
    SCOPED_TRACE(R.Case);
    Bytes Sector = FveSector();
    Sector[R.Offset] = R.Value;
    EXPECT_EQ(IsEncryptedVolumeBootSector(Sector.data()), R.Encrypted);
  }
  EXPECT_FALSE(IsEncryptedVolumeBootSector(nullptr));
}

class EncryptedDiskTest : public BootExecTest {
 protected:
  // Installs a Block I/O over Image on a handle of its own.
  EFI_BLOCK_IO_PROTOCOL *Disk(Bytes Image, UINT32 BlockSize = 512) {
    auto Medium = std::make_shared<sim::Medium>();
    Medium->Data = std::move(Image);
    Medium->BlockSize = BlockSize;
    Media_.push_back(Medium);
    return sim::BlockDevice::Install(Sim, Sim.CreateHandle("disk"), Medium).Protocol();
  }
  std::vector<std::shared_ptr<sim::Medium>> Media_;
};

TEST_F(EncryptedDiskTest, LooksAtEachPartitionAndAtAnUnpartitionedVolume) {
  StartDriver();
  Bytes Second = MbrImage(1, {{40, 20}, {100, 50}});
  PutBlock(Second, 100, FveSector());
  EXPECT_TRUE(DiskHasEncryptedVolume(Disk(Second)));

  Bytes Plain = MbrImage(1, {{40, 20}, {100, 50}});
  EXPECT_FALSE(DiskHasEncryptedVolume(Disk(Plain)));

  // Starts far beyond the disk only make reads fail.
  Bytes Beyond = MbrImage(1, {{0xFFFFFFF0u, 20}, {0x80000000u, 5}, {300, 1}, {0xFFFFFFFFu, 1}});
  EXPECT_FALSE(DiskHasEncryptedVolume(Disk(Beyond)));

  // A volume without a partition table: the "start" fields of sector 0 are
  // the volume's own bytes, none of them zero.
  Bytes Whole(64 * 512, 0);
  Bytes Volume = FveSector();
  for (size_t Entry = 0; Entry < 4; Entry++) {
    Volume[0x1C6 + 16 * Entry] = 0x7F;
  }
  PutBlock(Whole, 0, Volume);
  EXPECT_TRUE(DiskHasEncryptedVolume(Disk(Whole)));

  EXPECT_FALSE(DiskHasEncryptedVolume(Disk(Second, 4096))) << "512-byte reads of a 4K disk fail";
  EXPECT_FALSE(DiskHasEncryptedVolume(nullptr));
}

TEST_F(EncryptedDiskTest, OptionOnAFixedDiskWithBitLocker) {
  Bytes Encrypted = MbrImage(0xB17B17, {{64, 128}});
  PutBlock(Encrypted, 64, FveSector());
  AttachDisk(Encrypted);
  AttachDisk(MbrImage(0x0C1EA2, {{64, 128}}));
  Bytes RemovableEncrypted = MbrImage(0x5EC0DE, {{64, 128}});
  PutBlock(RemovableEncrypted, 64, FveSector());
  AttachDisk(RemovableEncrypted, true);
  StartDriver();
  gBS->ConnectController(Sata().Pci().Handle(), nullptr, nullptr, TRUE);

  Option ShortForm(Build({MbrHdNode(0xB17B17, 1, 64, 128), sim::path::FileNode(u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi")}));
  EXPECT_TRUE(OptionTargetsEncryptedDisk(&ShortForm));
  Option Full(PartitionPath(0, MbrHdNode(0xB17B17, 1, 64, 128)));
  EXPECT_TRUE(OptionTargetsEncryptedDisk(&Full));
  Option Other(PartitionPath(1, MbrHdNode(0x0C1EA2, 1, 64, 128)));
  EXPECT_FALSE(OptionTargetsEncryptedDisk(&Other));
  Option Unknown(Build({MbrHdNode(0x5555, 1, 64, 128)}));
  EXPECT_FALSE(OptionTargetsEncryptedDisk(&Unknown));
  Option OnRemovable(PartitionPath(2, MbrHdNode(0x5EC0DE, 1, 64, 128)));
  EXPECT_FALSE(OptionTargetsEncryptedDisk(&OnRemovable)) << "only fixed disks count";
}

// A GPT disk: its protective MBR lists no BitLocker sector, so the volume
// is seen through its partition's own Block I/O, which lies behind the
// disk's in handle order.
TEST_F(EncryptedDiskTest, BitLockerOnAGptPartitionIsSeenThroughThePartition) {
  const EFI_GUID Unique = {0x6A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
  Bytes Disk = GptImage({{Unique, 40, 200}});
  PutBlock(Disk, 40, FveSector());
  AttachDisk(Disk);
  StartDriver();
  gBS->ConnectController(Sata().Pci().Handle(), nullptr, nullptr, TRUE);

  Option Full(PartitionPath(0, GptHdNode(Unique, 1, 40, 200)));
  EXPECT_TRUE(OptionTargetsEncryptedDisk(&Full));
}

}  // namespace
}  // namespace bootexec_test

/** @file
  The simulated devices behave as the firmware's drivers do where the boot
  code relies on it: Block I/O errors and media change, File protocol reads
  at and past the end, directory reads, GetInfo sizes, and firmware-volume
  reads with and without a buffer.
**/
#include <cstring>

#include "support/BootExecFixture.h"
#include "platform/Uefi.h"
#include "sim/devices/VolumeMarker.h"

namespace bootexec_test {
namespace {

// Adds nothing to the base fixture, which supplies Sim, StartDriver and the disk helpers; the name
// only groups these tests, and each one runs on a fresh fixture object.
class DeviceModelTest : public BootExecTest {};

TEST_F(DeviceModelTest, BlockIoChecksMediaSizeAndRange) {
  auto Medium = std::make_shared<sim::Medium>();
  // Sixteen blocks of 512 bytes, numbered 0 to 15, so LastBlock is 15 and not the block count.
  Medium->Data = Bytes(16 * 512, 0x5A);
  Medium->Removable = true;
  StartDriver();
  EFI_BLOCK_IO_PROTOCOL *BlockIo = sim::BlockDevice::Install(Sim, Sim.CreateHandle("drive"), Medium).Protocol();
  UINT8 Buffer[1024];
  UINT32 Id = BlockIo->Media->MediaId;
  EXPECT_EQ(BlockIo->Media->LastBlock, 15u);
  // 1024 bytes from block 14 cover blocks 14 and 15, the last place where a two-block read fits.
  // One block further on, the start is still valid but the end is not.
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, Id, 14, 1024, Buffer), EFI_SUCCESS);
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, Id, 15, 1024, Buffer), EFI_INVALID_PARAMETER) << "runs past the last block";
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, Id, 16, 512, Buffer), EFI_INVALID_PARAMETER);
  // 100 is not a multiple of the 512-byte block, so the size is refused although the block and the
  // media ID are good.
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, Id, 0, 100, Buffer), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, Id + 1, 0, 512, Buffer), EFI_MEDIA_CHANGED);

  // Id keeps the old number, while BlockIo->Media is read again after each call. The caller learns
  // of the exchange through the failed read, then finds the new ID and size in the record: 8
  // blocks, so LastBlock 7.
  Medium->Exchange(Bytes(8 * 512, 0));
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, Id, 0, 512, Buffer), EFI_MEDIA_CHANGED);
  EXPECT_EQ(BlockIo->Media->MediaId, Id + 1) << "the media record now tells the new medium";
  EXPECT_EQ(BlockIo->Media->LastBlock, 7u);
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, Id + 1, 0, 512, Buffer), EFI_SUCCESS);

  // Id + 1 is the current ID by now, so the error comes from the missing medium and not from a
  // stale ID.
  Medium->Present = false;
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, Id + 1, 0, 512, Buffer), EFI_NO_MEDIA);
  // Two blocks from the read at block 14 and one from the read after the exchange; the refused
  // reads add nothing.
  EXPECT_EQ(Medium->BlocksRead, 3u);
}

TEST_F(DeviceModelTest, FileReadsFollowTheFileProtocol) {
  auto Tree = NewTree();
  Tree->AddFile(u"\\EFI\\BOOT\\BOOTX64.EFI", Bytes(100, 7));
  Tree->AddDirectory(u"\\EFI\\Empty");
  StartDriver();
  EFI_HANDLE Volume = Sim.CreateHandle("volume");
  sim::InstallFileSystem(Sim, Volume, Tree);
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  ASSERT_EQ(HandleProtocol(Volume, &Fs), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_EQ(Fs->OpenVolume(Fs, &Root), EFI_SUCCESS);

  EFI_FILE_PROTOCOL *File = nullptr;
  ASSERT_EQ(Root->Open(Root, &File, u"efi\\boot\\bootx64.efi", EFI_FILE_MODE_READ, 0), EFI_SUCCESS)
      << "names compare without case";
  // The refused open has to leave File alone, because the calls below still use the handle opened
  // before it.
  EXPECT_EQ(Root->Open(Root, &File, u"\\EFI\\BOOT\\BOOTX64.EFI", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0),
            EFI_WRITE_PROTECTED);
  UINTN Size = 0;
  EXPECT_EQ(File->GetInfo(File, &gEfiFileInfoGuid, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The sizeof counts the terminating null: 12 characters of 2 bytes, 24 bytes after the fixed
  // part of the record.
  EXPECT_EQ(Size, SIZE_OF_EFI_FILE_INFO + sizeof(u"BOOTX64.EFI"));
  UINT8 Buffer[200];
  Size = sizeof(Buffer);
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 100u);
  // Read overwrites Size with the number of bytes it gave, so the full capacity is set again
  // before the next call.
  Size = sizeof(Buffer);
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u) << "at the end a read gives nothing";
  // Moving past the end of the 100-byte file succeeds; only the read after it fails, even though
  // Size is still 0 from the read before.
  EXPECT_EQ(File->SetPosition(File, 150), EFI_SUCCESS);
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_DEVICE_ERROR) << "past the end a read fails";
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);

  // A directory reads one entry per call, each as EFI_FILE_INFO.
  EFI_FILE_PROTOCOL *Directory = nullptr;
  ASSERT_EQ(Root->Open(Root, &Directory, u"\\EFI", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  // Too small for any entry. The failed call must not use the entry up: the next read still gives
  // BOOT, the first one.
  Size = 10;
  EXPECT_EQ(Directory->Read(Directory, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  Size = sizeof(Buffer);
  ASSERT_EQ(Directory->Read(Directory, &Size, Buffer), EFI_SUCCESS);
  auto *Info = reinterpret_cast<EFI_FILE_INFO *>(Buffer);
  EXPECT_EQ(std::u16string(Info->FileName), u"BOOT");
  EXPECT_NE(Info->Attribute & EFI_FILE_DIRECTORY, 0u);
  // A directory can only be rewound to position 0.
  EXPECT_EQ(Directory->SetPosition(Directory, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(Directory->Open(Directory, &File, u"Missing", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
  Directory->Close(Directory);
  Root->Close(Root);
}

TEST_F(DeviceModelTest, FirmwareVolumeReadsWithAndWithoutABuffer) {
  constexpr EFI_GUID FILE = {0xABCDEF01, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  auto &Fv = Sim.Add<sim::FirmwareVolume>("volume", sim::path::Build({sim::FvNode(FILE)}));
  Fv.AddFile({FILE, EFI_FV_FILETYPE_APPLICATION, {{EFI_SECTION_PE32, Bytes(10, 1)}, {EFI_SECTION_RAW, Bytes(3, 2)}}});
  StartDriver();
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  ASSERT_EQ(HandleProtocol(Fv.Handle(), &Volume), EFI_SUCCESS);

  UINTN Size = 0;
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  UINT32 Auth = 0;
  ASSERT_EQ(Volume->ReadFile(Volume, &FILE, nullptr, &Size, &Type, &Attributes, &Auth), EFI_SUCCESS);
  // Each section has a 4-byte header: 10 + 4 = 14 is padded to 16, and 3 + 4 = 7 to 8.
  EXPECT_EQ(Size, 16u + 8u) << "sections with their headers, each 4-byte aligned";
  EXPECT_EQ(Type, EFI_FV_FILETYPE_APPLICATION);

  // With a null pointer ReadSection allocates the buffer itself, and the caller frees it. The
  // section comes back without its header, hence 3 bytes.
  VOID *Buffer = nullptr;
  ASSERT_EQ(Volume->ReadSection(Volume, &FILE, EFI_SECTION_RAW, 0, &Buffer, &Size, &Auth), EFI_SUCCESS);
  EXPECT_EQ(Bytes(static_cast<UINT8 *>(Buffer), static_cast<UINT8 *>(Buffer) + Size), Bytes(3, 2));
  FreePool(Buffer);

  // A pointer that is not null means the caller's own buffer. The 10 bytes do not fit in 4, which
  // gives a warning rather than an error, and Size stays at 4.
  UINT8 Small[4];
  VOID *Into = Small;
  Size = sizeof(Small);
  EXPECT_EQ(Volume->ReadSection(Volume, &FILE, EFI_SECTION_PE32, 0, &Into, &Size, &Auth), EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 4u);
  Into = nullptr;
  // Instances count from 0, so 1 asks for a second PE32 section, and the file has only one.
  EXPECT_EQ(Volume->ReadSection(Volume, &FILE, EFI_SECTION_PE32, 1, &Into, &Size, &Auth), EFI_NOT_FOUND);
}

TEST_F(DeviceModelTest, ReconnectAfterMediaChangeReplacesTheVolumes) {
  Bytes First = MbrImage(0x1111, {{64, 128}});
  auto Disk = AttachDisk(First, true);
  Disk->Volumes[1] = NewTree();
  // The marker tells the first medium's volume apart from its successors: its count must drop to 0
  // once that volume is gone.
  Disk->Volumes[1]->Marked = true;
  StartDriver();
  gBS->ConnectController(Sata().Pci().Handle(), nullptr, nullptr, TRUE);
  EXPECT_EQ(Sim.Handles().Handles(&gEfiSimpleFileSystemProtocolGuid).size(), 1u);
  EXPECT_EQ(Sim.Handles().Handles(&sim::VOLUME_MARKER_GUID).size(), 1u);

  Disk->Exchange(MbrImage(0x2222, {{10, 20}, {40, 50}}));
  Disk->Volumes = {{1, NewTree()}, {2, NewTree()}};
  EFI_HANDLE Drive = Sim.Handles().FindByDevicePath(DiskPath(0));
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  ASSERT_EQ(HandleProtocol(Drive, &BlockIo), EFI_SUCCESS);
  UINT8 Block[512];
  // Nothing here calls ConnectController again. This failed read alone has the old partition
  // removed and the two new ones connected before the checks below.
  EXPECT_EQ(BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, 512, Block), EFI_MEDIA_CHANGED);
  EXPECT_EQ(Sim.Handles().Handles(&gEfiSimpleFileSystemProtocolGuid).size(), 2u);
  EXPECT_EQ(Sim.Handles().Handles(&sim::VOLUME_MARKER_GUID).size(), 0u);
  EXPECT_NE(Sim.Handles().FindByDevicePath(PartitionPath(0, MbrHdNode(0x2222, 2, 40, 50))), nullptr);
  EXPECT_EQ(Sim.Handles().FindByDevicePath(PartitionPath(0, MbrHdNode(0x1111, 1, 64, 128))), nullptr);
}

}  // namespace
}  // namespace bootexec_test

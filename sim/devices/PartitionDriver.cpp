/** @file
  MBR and GPT partitions as child handles.
**/
#include "sim/devices/PartitionDriver.h"

#include <cstring>

#include "sim/Machine.h"
#include "sim/devices/BlockDevice.h"

namespace sim {

namespace {

// Turns the partition table in a disk image into child handles, and builds such images and their
// device-path nodes. Supported and Start both parse through ReadPartitionTable, which reads the
// four MBR entries or passes over to ReadGpt at a protective one. Start then gives each entry a
// hard-drive node and a block device. MbrImage and GptImage write the fields the parser reads, so
// the offsets on both sides must stay in step. Numbers are copied in host byte order, which has to
// be little-endian to match the disk format.
uint32_t Le32(const Bytes &Data, size_t Offset) {
  uint32_t Value = 0;
  std::memcpy(&Value, Data.data() + Offset, 4);
  return Value;
}

uint64_t Le64(const Bytes &Data, size_t Offset) {
  uint64_t Value = 0;
  std::memcpy(&Value, Data.data() + Offset, 8);
  return Value;
}

constexpr size_t MBR_DISK_SIGNATURE = 0x1B8;
constexpr size_t MBR_ENTRIES = 0x1BE;
constexpr uint8_t MBR_TYPE_PROTECTIVE = 0xEE;

bool Fits(uint64_t Start, uint64_t Blocks, uint64_t DiskBlocks) {
  // Block 0 holds the table, so no partition may start there. Testing Start first keeps the
  // subtraction from wrapping, and subtracting avoids overflow in Start + Blocks. With 100 disk
  // blocks and Start 90, 10 blocks fit and 11 do not.
  return Blocks != 0 && Start != 0 && Start < DiskBlocks && Blocks <= DiskBlocks - Start;
}

std::vector<PartitionEntry> ReadGpt(const Bytes &Image, UINT32 BlockSize) {
  std::vector<PartitionEntry> Out;
  uint64_t DiskBlocks = Image.size() / BlockSize;
  size_t Header = BlockSize;
  // The size test must come first, as it keeps the compare and the field reads below inside the
  // image. No checksum is compared; GptImage leaves those fields zero.
  if (Image.size() < Header + 92 || std::memcmp(Image.data() + Header, "EFI PART", 8) != 0) {
    return Out;
  }
  uint64_t EntriesLba = Le64(Image, Header + 72);
  uint32_t Count = Le32(Image, Header + 80);
  uint32_t EntrySize = Le32(Image, Header + 84);
  // The fields read from an entry all lie in its first 128 bytes. The limit on EntriesLba also
  // keeps its product with BlockSize below the image size.
  if (EntrySize < 128 || Count > 1024 || EntriesLba >= DiskBlocks) {
    return Out;
  }
  for (uint32_t Index = 0; Index < Count; Index++) {
    size_t Entry = static_cast<size_t>(EntriesLba * BlockSize + uint64_t{Index} * EntrySize);
    if (Entry + 128 > Image.size()) {
      break;
    }
    static const uint8_t Unused[16] = {};
    if (std::memcmp(Image.data() + Entry, Unused, 16) == 0) {
      // Skipped entries still use up a number: with entries 0 and 2 in use, the partitions are 1
      // and 3.
      continue;
    }
    uint64_t First = Le64(Image, Entry + 32);
    uint64_t Last = Le64(Image, Entry + 40);
    // Last is inclusive, so First 34 and Last 133 make 100 blocks. The order test comes first
    // because Last - First would wrap.
    if (Last < First || !Fits(First, Last - First + 1, DiskBlocks)) {
      continue;
    }
    PartitionEntry Part;
    Part.Number = Index + 1;
    Part.StartLba = First;
    Part.Blocks = Last - First + 1;
    Part.Format = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    Part.SignatureType = SIGNATURE_TYPE_GUID;
    std::memcpy(Part.Signature, Image.data() + Entry + 16, 16);
    std::memcpy(Part.TypeGuid, Image.data() + Entry, 16);
    Out.push_back(Part);
  }
  return Out;
}

}  // namespace

std::vector<PartitionEntry> ReadPartitionTable(const Bytes &Image, UINT32 BlockSize) {
  std::vector<PartitionEntry> Out;
  // The size tests guard the two byte reads after them. The signature sits at 510 even when blocks
  // are larger than 512 bytes.
  if (BlockSize < 512 || Image.size() < BlockSize || Image[510] != 0x55 || Image[511] != 0xAA) {
    return Out;
  }
  uint64_t DiskBlocks = Image.size() / BlockSize;
  for (uint32_t Index = 0; Index < 4; Index++) {
    size_t Entry = MBR_ENTRIES + Index * 16;
    uint8_t Type = Image[Entry + 4];
    if (Type == MBR_TYPE_PROTECTIVE) {
      // A protective entry in any of the four slots decides the result: MBR partitions already
      // gathered are dropped, and a bad GPT gives an empty list.
      return ReadGpt(Image, BlockSize);
    }
    uint32_t Start = Le32(Image, Entry + 8);
    uint32_t Blocks = Le32(Image, Entry + 12);
    if (Type == 0 || !Fits(Start, Blocks, DiskBlocks)) {
      continue;
    }
    PartitionEntry Part;
    Part.Number = Index + 1;
    Part.StartLba = Start;
    Part.Blocks = Blocks;
    Part.Format = MBR_TYPE_PCAT;
    Part.SignatureType = SIGNATURE_TYPE_MBR;
    std::memcpy(Part.Signature, Image.data() + MBR_DISK_SIGNATURE, 4);
    Part.MbrType = Type;
    Out.push_back(Part);
  }
  return Out;
}

Bytes HardDriveNode(const PartitionEntry &Entry) {
  HARDDRIVE_DEVICE_PATH Node{};
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_HARDDRIVE_DP;
  // Only the low length byte is set; the high byte stays zero, which is right while the node is
  // shorter than 256 bytes.
  Node.Header.Length[0] = sizeof(Node);
  Node.PartitionNumber = Entry.Number;
  Node.PartitionStart = Entry.StartLba;
  Node.PartitionSize = Entry.Blocks;
  std::memcpy(Node.Signature, Entry.Signature, 16);
  // The node's MBRType is the table format, 1 for MBR and 2 for GPT, not the partition's own type
  // byte in Entry.MbrType.
  Node.MBRType = Entry.Format;
  Node.SignatureType = Entry.SignatureType;
  auto *Raw = reinterpret_cast<const uint8_t *>(&Node);
  return Bytes(Raw, Raw + sizeof(Node));
}

bool PartitionDriver::Supported(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) {
  BlockDevice *Disk = BlockDevice::From(M.Handles().Interface(Controller, gEfiBlockIoProtocolGuid));
  // Refusing partitions keeps the driver from looking for another table inside its own children.
  if (Disk == nullptr || Disk->IsPartition() || !Disk->Disk()->Present ||
      M.Handles().Interface(Controller, gEfiDevicePathProtocolGuid) == nullptr) {
    return false;
  }
  return !ReadPartitionTable(Disk->Disk()->Data, Disk->Disk()->BlockSize).empty();
}

EFI_STATUS PartitionDriver::Start(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) {
  // Used without a null check, so Start relies on Supported having accepted this controller.
  BlockDevice *Disk = BlockDevice::From(M.Handles().Interface(Controller, gEfiBlockIoProtocolGuid));
  std::string Parent = M.Handles().NameOf(Controller);
  std::vector<PartitionEntry> Entries = ReadPartitionTable(Disk->Disk()->Data, Disk->Disk()->BlockSize);
  // What the firmware's driver reads to learn this: the MBR, and for a GPT
  // its header and one block of entries.
  bool Gpt = !Entries.empty() && Entries.front().Format == MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
  Disk->Disk()->BlocksRead += Gpt ? 3 : 1;
  for (const PartitionEntry &Entry : Entries) {
    EFI_HANDLE Child = M.AddChild(*this, Controller, HardDriveNode(Entry), Parent + " partition " + std::to_string(Entry.Number));
    // The child shares the parent's disk and is given its own start and length within it.
    BlockDevice::Install(M, Child, Disk->Disk(), Entry.StartLba, Entry.Blocks, true, Entry.Number);
  }
  return EFI_SUCCESS;
}

Bytes MbrImage(UINT32 Signature, const std::vector<MbrPartition> &Partitions, UINT32 Blocks) {
  // Blocks must be at least 1 for the writes below to fit. Widening first keeps large sizes from
  // overflowing 32 bits.
  Bytes Image(size_t{Blocks} * 512, 0);
  std::memcpy(Image.data() + 0x1B8, &Signature, 4);
  // Partitions after the fourth are silently left out.
  for (size_t Index = 0; Index < Partitions.size() && Index < 4; Index++) {
    size_t Entry = MBR_ENTRIES + Index * 16;
    Image[Entry + 4] = Partitions[Index].Type;
    std::memcpy(Image.data() + Entry + 8, &Partitions[Index].StartLba, 4);
    std::memcpy(Image.data() + Entry + 12, &Partitions[Index].Blocks, 4);
  }
  Image[510] = 0x55;
  Image[511] = 0xAA;
  return Image;
}

Bytes GptImage(const std::vector<GptPartition> &Partitions, UINT32 Blocks, UINT32 EntrySize) {
  Bytes Image = MbrImage(0, {{1, Blocks - 1, MBR_TYPE_PROTECTIVE}}, Blocks);
  // Header (block 1): signature, entries LBA at 72, count at 80, entry size at 84.
  std::memcpy(Image.data() + 512, "EFI PART", 8);
  uint64_t EntriesLba = 2;
  uint32_t Count = static_cast<uint32_t>(Partitions.size());
  std::memcpy(Image.data() + 512 + 72, &EntriesLba, 8);
  std::memcpy(Image.data() + 512 + 80, &Count, 4);
  std::memcpy(Image.data() + 512 + 84, &EntrySize, 4);
  // Entry: type GUID at 0, unique GUID at 16, first LBA at 32, last LBA at 40.
  for (size_t Index = 0; Index < Partitions.size(); Index++) {
    // Byte 1024 is block 2, matching EntriesLba. The image must have room for all entries, and
    // ReadGpt returns nothing if EntrySize is below 128.
    size_t Entry = 1024 + Index * EntrySize;
    std::memcpy(Image.data() + Entry, &Partitions[Index].Type, 16);
    std::memcpy(Image.data() + Entry + 16, &Partitions[Index].Unique, 16);
    std::memcpy(Image.data() + Entry + 32, &Partitions[Index].FirstLba, 8);
    std::memcpy(Image.data() + Entry + 40, &Partitions[Index].LastLba, 8);
  }
  return Image;
}

Bytes GptHdNode(const EFI_GUID &Unique, UINT32 Number, UINT64 First, UINT64 Last) {
  PartitionEntry Entry;
  Entry.Number = Number;
  Entry.StartLba = First;
  Entry.Blocks = Last - First + 1;
  Entry.Format = 2;
  Entry.SignatureType = 2;
  std::memcpy(Entry.Signature, &Unique, 16);
  // Built by the same function Start uses, so equal fields give equal bytes.
  return HardDriveNode(Entry);
}

void PutBlock(Bytes &Image, UINT64 Lba, const Bytes &Data) {
  // The image is not enlarged, so the caller must make sure the data fits. Data longer than 512
  // bytes runs on into the following blocks.
  std::memcpy(Image.data() + Lba * 512, Data.data(), Data.size());
}

Bytes MbrHdNode(UINT32 Signature, UINT32 Number, UINT64 Start, UINT64 Blocks) {
  PartitionEntry Entry;
  Entry.Number = Number;
  Entry.StartLba = Start;
  Entry.Blocks = Blocks;
  Entry.Format = 1;
  Entry.SignatureType = 1;
  // The MBR disk signature fills only the first 4 of the 16 signature bytes.
  std::memcpy(Entry.Signature, &Signature, 4);
  return HardDriveNode(Entry);
}

}  // namespace sim

/** @file
  The variable store file of a virtual machine, as OVMF keeps it in its
  flash image: a firmware volume header (the NV data file system GUID),
  then the variable store header, then variable headers one after the
  other, each 4-byte aligned, until free space (0xFF bytes). The store's
  header GUID tells plain from authenticated variable headers. Variables
  are never overwritten in place: a newer copy is appended and the old one
  marked deleted, so only headers whose state says "added" are live.

  Firmware volume header (offsets in bytes): 16 zero bytes, the file system
  GUID at 16, FvLength (UINT64) at 32, "_FVH" at 40, attributes at 44,
  HeaderLength (UINT16) at 48, checksum at 50, the block map from 56.
  Variable store header: its GUID, Size (UINT32) at 16, Format at 20 (0x5A
  when formatted), State at 21 (0xFE when healthy); 28 bytes.
  Plain variable header: StartId 0x55AA, State at 2, Attributes at 4,
  NameSize at 8, DataSize at 12, VendorGuid at 16; 32 bytes.
  Authenticated header: as plain up to Attributes, then MonotonicCount at
  8, TimeStamp at 16, PubKeyIndex at 32, NameSize at 36, DataSize at 40,
  VendorGuid at 44; 60 bytes. The name (UTF-16, NUL included) follows the
  header, the data follows the name.
**/
#include <algorithm>
#include <fstream>
#include <map>
#include <utility>

#include "ByteText.h"
#include "VariableSource.h"

namespace bootvars {

namespace {

constexpr EFI_GUID NV_DATA_FILE_SYSTEM_GUID = {
    0xFFF12B8D, 0x7696, 0x4C8B, {0xA9, 0x85, 0x27, 0x47, 0x07, 0x5B, 0x4F, 0x50}};
constexpr EFI_GUID PLAIN_STORE_GUID = {0xDDCF3616, 0x3275, 0x4164, {0x98, 0xB6, 0xFE, 0x85, 0x70, 0x7F, 0xFE, 0x7D}};
constexpr EFI_GUID AUTHENTICATED_STORE_GUID = {
    0xAAF32C78, 0x947B, 0x439A, {0xA1, 0x80, 0x2E, 0x14, 0x4E, 0xC3, 0x77, 0x92}};

constexpr size_t FV_FILE_SYSTEM_GUID = 16;
constexpr size_t FV_LENGTH = 32;
constexpr size_t FV_SIGNATURE = 40;
constexpr size_t FV_HEADER_LENGTH = 48;
constexpr size_t FV_BLOCK_MAP = 56;
constexpr UINT32 FV_SIGNATURE_VALUE = 0x4856465F;  // "_FVH"

constexpr size_t STORE_SIZE = 16;
constexpr size_t STORE_FORMAT = 20;
constexpr size_t STORE_STATE = 21;
constexpr size_t STORE_HEADER_SIZE = 28;
constexpr UINT8 STORE_FORMATTED = 0x5A;
constexpr UINT8 STORE_HEALTHY = 0xFE;

constexpr UINT16 VARIABLE_START_ID = 0x55AA;
constexpr UINT8 VARIABLE_ADDED = 0x3F;
// Added, and the deletion of this copy had begun when the machine stopped:
// live unless a newer added copy exists.
constexpr UINT8 VARIABLE_ADDED_IN_DELETION = 0x3E;

// Where the fields of one kind of variable header are.
struct HEADER_LAYOUT {
  size_t Size;
  size_t NameSize;
  size_t DataSize;
  size_t VendorGuid;
};
constexpr HEADER_LAYOUT PLAIN_HEADER = {32, 8, 12, 16};
constexpr HEADER_LAYOUT AUTHENTICATED_HEADER = {60, 36, 40, 44};
constexpr size_t STATE = 2;
constexpr size_t ATTRIBUTES = 4;
constexpr size_t HEADER_ALIGNMENT = 4;

std::string At(size_t Offset) { return "at byte " + Hex(Offset); }

// The variable store inside the volume: its first and end offsets in the
// image, or FALSE with the problem that makes the file unreadable.
bool LocateStore(const std::vector<UINT8> &Image, VARIABLE_SOURCE &Source, size_t *Begin, size_t *End,
                 const HEADER_LAYOUT **Layout) {
  if (Image.size() < FV_BLOCK_MAP + 8 || ReadUnaligned32(&Image[FV_SIGNATURE]) != FV_SIGNATURE_VALUE) {
    Source.Problems.push_back("no firmware volume: expected \"_FVH\" " + At(FV_SIGNATURE) + " of a file of at least " +
                              std::to_string(FV_BLOCK_MAP + 8) + " bytes");
    return false;
  }
  EFI_GUID FileSystem = ReadGuid(&Image[FV_FILE_SYSTEM_GUID]);
  if (!CompareGuid(&FileSystem, &NV_DATA_FILE_SYSTEM_GUID)) {
    Source.Problems.push_back("firmware volume of file system " + GuidToString(FileSystem) +
                              ", not the NV data volume " + GuidToString(NV_DATA_FILE_SYSTEM_GUID) +
                              "; reading it as one");
  }
  UINT64 VolumeLength = ReadUnaligned64(&Image[FV_LENGTH]);
  if (VolumeLength > Image.size()) {
    Source.Problems.push_back("volume claims " + std::to_string(VolumeLength) + " bytes, the file has " +
                              std::to_string(Image.size()) + "; reading the file's bytes only");
    VolumeLength = Image.size();
  }
  if (VolumeLength < FV_BLOCK_MAP + 8 + STORE_HEADER_SIZE) {
    Source.Problems.push_back("volume length " + std::to_string(VolumeLength) + " " + At(FV_LENGTH) +
                              " leaves no room for a variable store");
    return false;
  }
  size_t HeaderLength = ReadUnaligned16(&Image[FV_HEADER_LENGTH]);
  if (HeaderLength < FV_BLOCK_MAP + 8 || HeaderLength > VolumeLength - STORE_HEADER_SIZE) {
    Source.Problems.push_back("volume header length " + std::to_string(HeaderLength) + " " + At(FV_HEADER_LENGTH) +
                              "; expected 64 to " + std::to_string(VolumeLength - STORE_HEADER_SIZE));
    return false;
  }
  EFI_GUID StoreGuid = ReadGuid(&Image[HeaderLength]);
  if (CompareGuid(&StoreGuid, &AUTHENTICATED_STORE_GUID)) {
    Source.Format = "authenticated variable store";
    *Layout = &AUTHENTICATED_HEADER;
  } else if (CompareGuid(&StoreGuid, &PLAIN_STORE_GUID)) {
    Source.Format = "variable store";
    *Layout = &PLAIN_HEADER;
  } else {
    Source.Problems.push_back("variable store header " + At(HeaderLength) + " has GUID " + GuidToString(StoreGuid) +
                              "; expected " + GuidToString(AUTHENTICATED_STORE_GUID) + " or " +
                              GuidToString(PLAIN_STORE_GUID));
    return false;
  }
  UINT8 Format = Image[HeaderLength + STORE_FORMAT];
  UINT8 State = Image[HeaderLength + STORE_STATE];
  if (Format != STORE_FORMATTED || State != STORE_HEALTHY) {
    Source.Problems.push_back("variable store format " + Hex(Format, 2) + ", state " + Hex(State, 2) +
                              "; expected 0x5A and 0xFE (formatted, healthy)");
  }
  UINT64 StoreSize = ReadUnaligned32(&Image[HeaderLength + STORE_SIZE]);
  if (StoreSize < STORE_HEADER_SIZE || StoreSize > VolumeLength - HeaderLength) {
    Source.Problems.push_back("variable store size " + std::to_string(StoreSize) + "; expected 28 to " +
                              std::to_string(VolumeLength - HeaderLength) + ", reading to the end of the volume");
    StoreSize = VolumeLength - HeaderLength;
  }
  *Begin = HeaderLength + STORE_HEADER_SIZE;
  *End = HeaderLength + StoreSize;
  return true;
}

struct FOUND {
  STORED_VARIABLE Variable;
  UINT8 State;
  size_t Offset;
};

// One variable header at Offset; FALSE ends the walk (free space or a
// header that makes no sense), with *Next after the variable otherwise.
bool ReadVariableAt(const std::vector<UINT8> &Image, size_t Offset, size_t End, const HEADER_LAYOUT &Layout,
                    VARIABLE_SOURCE &Source, std::vector<FOUND> &Found, size_t *Next) {
  if (End - Offset < Layout.Size) {
    return false;
  }
  const UINT8 *Header = &Image[Offset];
  UINT16 StartId = ReadUnaligned16(Header);
  if (StartId != VARIABLE_START_ID) {
    if (StartId != 0xFFFF) {
      Source.Problems.push_back("bytes " + HexBytes(Header, 2) + " " + At(Offset) +
                                " where a variable header (AA 55) or free space (FF FF) was expected; rest of the "
                                "store not read");
    }
    return false;
  }
  UINT64 NameSize = ReadUnaligned32(Header + Layout.NameSize);
  UINT64 DataSize = ReadUnaligned32(Header + Layout.DataSize);
  if (NameSize > End - Offset - Layout.Size || DataSize > End - Offset - Layout.Size - NameSize) {
    Source.Problems.push_back("variable header " + At(Offset) + " claims a " + std::to_string(NameSize) +
                              "-byte name and " + std::to_string(DataSize) + " bytes of data, " +
                              std::to_string(End - Offset - Layout.Size) +
                              " bytes are left in the store; rest of the store not read");
    return false;
  }
  size_t NameOffset = Offset + Layout.Size;
  size_t DataOffset = NameOffset + NameSize;
  size_t DataEnd = DataOffset + DataSize;
  *Next = (DataEnd + HEADER_ALIGNMENT - 1) & ~(HEADER_ALIGNMENT - 1);
  UINT8 State = Header[STATE];
  if (State != VARIABLE_ADDED && State != VARIABLE_ADDED_IN_DELETION) {
    return true;  // deleted, or never completed
  }
  if (NameSize < 4 || NameSize % 2 != 0 || ReadUnaligned16(&Image[DataOffset - 2]) != 0) {
    Source.Problems.push_back("variable " + At(Offset) + ": name of " + std::to_string(NameSize) +
                              " bytes is not a NUL-terminated UTF-16 string of at least one character; skipped");
    return true;
  }
  FOUND Entry;
  Entry.State = State;
  Entry.Offset = Offset;
  Entry.Variable.Name = ReadUtf16(&Image[NameOffset], NameSize);
  if (Entry.Variable.Name.size() * 2 + 2 != NameSize) {
    Source.Problems.push_back("variable " + At(Offset) + ": name of " + std::to_string(NameSize) +
                              " bytes holds a NUL character before its end; skipped");
    return true;
  }
  Entry.Variable.Guid = ReadGuid(Header + Layout.VendorGuid);
  Entry.Variable.Attributes = ReadUnaligned32(Header + ATTRIBUTES);
  Entry.Variable.Data.assign(Image.begin() + DataOffset, Image.begin() + DataEnd);
  Found.push_back(std::move(Entry));
  return true;
}

// The live copy of each variable: an added copy wins over one whose
// deletion had begun; of two added copies the later one is kept.
std::vector<STORED_VARIABLE> LiveCopies(std::vector<FOUND> &Found, VARIABLE_SOURCE &Source) {
  std::map<std::pair<std::u16string, std::string>, size_t> Chosen;
  std::vector<size_t> Order;
  for (size_t Index = 0; Index < Found.size(); Index++) {
    auto Key = std::make_pair(Found[Index].Variable.Name, GuidToString(Found[Index].Variable.Guid));
    auto [Slot, New] = Chosen.try_emplace(Key, Index);
    if (New) {
      Order.push_back(Index);
      continue;
    }
    FOUND &Earlier = Found[Slot->second];
    if (Earlier.State == VARIABLE_ADDED && Found[Index].State == VARIABLE_ADDED) {
      Source.Problems.push_back("variable \"" + Utf16ToUtf8(Key.first) + "\" has two live copies, " +
                                At(Earlier.Offset) + " and " + At(Found[Index].Offset) + "; the later one is shown");
    }
    if (Found[Index].State == VARIABLE_ADDED || Earlier.State != VARIABLE_ADDED) {
      std::replace(Order.begin(), Order.end(), Slot->second, Index);
      Slot->second = Index;
    }
  }
  std::vector<STORED_VARIABLE> Live;
  for (size_t Index : Order) {
    Live.push_back(std::move(Found[Index].Variable));
  }
  return Live;
}

}  // namespace

VARIABLE_SOURCE ParseVariableStore(const std::vector<UINT8> &Image) {
  VARIABLE_SOURCE Source;
  Source.Kind = "store file";
  size_t Begin = 0, End = 0;
  const HEADER_LAYOUT *Layout = nullptr;
  if (!LocateStore(Image, Source, &Begin, &End, &Layout)) {
    return Source;
  }
  Source.Readable = true;
  std::vector<FOUND> Found;
  size_t Offset = Begin;
  size_t Next = 0;
  while (Offset < End && ReadVariableAt(Image, Offset, End, *Layout, Source, Found, &Next)) {
    Offset = Next;
  }
  Source.Variables = LiveCopies(Found, Source);
  return Source;
}

VARIABLE_SOURCE ReadVariableStoreFile(const std::string &Path) {
  // OVMF's stores are 128 KiB to 4 MiB; a file far larger is not one.
  constexpr std::streamoff MaxStoreFile = 64 << 20;
  std::ifstream File(Path, std::ios::binary | std::ios::ate);
  VARIABLE_SOURCE Source;
  if (File) {
    std::streamoff Size = File.tellg();
    if (Size >= 0 && Size <= MaxStoreFile) {
      std::vector<UINT8> Image(static_cast<size_t>(Size));
      File.seekg(0);
      if (File.read(reinterpret_cast<char *>(Image.data()), Size)) {
        Source = ParseVariableStore(Image);
        Source.Location = Path;
        return Source;
      }
    }
    Source.Problems.push_back(Path + ": " + (Size > MaxStoreFile ? "larger than any variable store" : "read failed"));
  } else {
    Source.Problems.push_back(Path + ": cannot be opened");
  }
  Source.Kind = "store file";
  Source.Location = Path;
  return Source;
}

}  // namespace bootvars

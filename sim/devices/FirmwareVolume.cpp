/** @file
  The Firmware Volume 2 protocol over a list of files.
**/
#include "sim/devices/FirmwareVolume.h"

#include <cstring>

namespace sim {

namespace {

// Answers Firmware Volume 2 calls from the file list of a FirmwareVolume. Install publishes a
// VolumeInstance whose Owner leads each lookup from the protocol pointer back to that list, so the
// FirmwareVolume must outlive the protocol. ReadFile and ReadSection find the file by GUID and
// hand its bytes out through Deliver, while GetNextFile walks the list with a key the caller
// keeps. Calls that would change the volume are refused.
struct VolumeInstance {
  EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol{};  // first: This leads back here
  FirmwareVolume *Owner = nullptr;
};

// A null This or Name counts as not found, so both readers answer NOT_FOUND for it. The first file
// of that name wins. The pointer leads into the owner's vector, and a later AddFile may invalidate
// it.
const FvFile *FindFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *Name) {
  if (This == nullptr || Name == nullptr) {
    return nullptr;
  }
  for (const FvFile &File : reinterpret_cast<const VolumeInstance *>(This)->Owner->Files()) {
    if (File.Name == *Name) {
      return &File;
    }
  }
  return nullptr;
}

// A section as stored: a 24-bit size covering the header, then the type.
Bytes Stored(const FvSection &Section) {
  // The size covers header and data but not the padding: 10 bytes of data give 14, stored as 0E 00
  // 00, and the result is then 16 bytes long.
  size_t Size = Section.Data.size() + 4;
  Bytes Out = {static_cast<uint8_t>(Size), static_cast<uint8_t>(Size >> 8), static_cast<uint8_t>(Size >> 16),
               Section.Type};
  Out.insert(Out.end(), Section.Data.begin(), Section.Data.end());
  // Sections start at multiples of 4, so each is padded for the one after it; the last one is
  // padded too.
  while (Out.size() % 4 != 0) {
    Out.push_back(0);
  }
  return Out;
}

// Hands Data to the caller as the Firmware Volume 2 protocol does.
EFI_STATUS Deliver(const Bytes &Data, VOID **Buffer, UINTN *BufferSize, const char *Label) {
  // With a null *Buffer the incoming size is ignored and the caller owns the new buffer. If
  // allocation fails, *BufferSize is left as it was.
  if (*Buffer == nullptr) {
    *Buffer = Machine::Current().AllocateForCaller(Data.size(), Label);
    if (*Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    std::memcpy(*Buffer, Data.data(), Data.size());
    *BufferSize = Data.size();
    return EFI_SUCCESS;
  }
  // A short buffer gets as much as fits: 100 bytes into room for 64 copies 64, reports 64 and
  // returns the warning, which is not an error status.
  size_t Count = std::min<size_t>(*BufferSize, Data.size());
  std::memcpy(*Buffer, Data.data(), Count);
  bool Truncated = Count < Data.size();
  *BufferSize = Count;
  return Truncated ? EFI_WARN_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, EFI_FV_ATTRIBUTES *Attributes) {
  Machine::Current().Record("FirmwareVolume.GetVolumeAttributes");
  if (Attributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Attributes = 0x0000000000000004ULL;  // EFI_FV2_READ_STATUS
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetVolumeAttributes(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, EFI_FV_ATTRIBUTES *) {
  Machine::Current().Record("FirmwareVolume.SetVolumeAttributes");
  return EFI_ACCESS_DENIED;
}

EFI_STATUS EFIAPI ReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *Name, VOID **Buffer,
                           UINTN *BufferSize, EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                           UINT32 *AuthenticationStatus) {
  Machine::Current().Record("FirmwareVolume.ReadFile", Name != nullptr ? GuidText(*Name) : "");
  // Buffer is not tested here since null is a valid request for size and type alone; ReadSection
  // has no such form and refuses it.
  if (BufferSize == nullptr || FoundType == nullptr || FileAttributes == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const FvFile *File = FindFile(This, Name);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  Bytes Data;
  // The result is the padded sections end to end, without a file header.
  for (const FvSection &Section : File->Sections) {
    Bytes Piece = Stored(Section);
    Data.insert(Data.end(), Piece.begin(), Piece.end());
  }
  *FoundType = File->Type;
  *FileAttributes = 0;
  *AuthenticationStatus = 0;
  if (Buffer == nullptr) {
    *BufferSize = Data.size();
    return EFI_SUCCESS;
  }
  return Deliver(Data, Buffer, BufferSize, "FirmwareVolume.ReadFile");
}

EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *Name, EFI_SECTION_TYPE Type,
                              UINTN Instance, VOID **Buffer, UINTN *BufferSize, UINT32 *AuthenticationStatus) {
  Machine::Current().Record("FirmwareVolume.ReadSection",
                            (Name != nullptr ? GuidText(*Name) : "") + " type=" + Hex(Type));
  if (Buffer == nullptr || BufferSize == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const FvFile *File = FindFile(This, Name);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Seen = 0;
  for (const FvSection &Section : File->Sections) {
    // Seen counts only sections of the wanted type, as the increment is reached only after the
    // type matches. Instance 1 therefore passes over the first match and takes the second.
    // Delivered is the bare data, without the header ReadFile includes.
    if (Section.Type == Type && Seen++ == Instance) {
      *AuthenticationStatus = 0;
      return Deliver(Section.Data, Buffer, BufferSize, "FirmwareVolume.ReadSection");
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI WriteFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, UINT32, EFI_FV_WRITE_POLICY,
                            EFI_FV_WRITE_FILE_DATA *) {
  Machine::Current().Record("FirmwareVolume.WriteFile");
  return EFI_WRITE_PROTECTED;
}

// The key is the index of the next file.
EFI_STATUS EFIAPI GetNextFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key, EFI_FV_FILETYPE *FileType,
                              EFI_GUID *NameGuid, EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size) {
  Machine::Current().Record("FirmwareVolume.GetNextFile");
  if (This == nullptr || Key == nullptr || FileType == nullptr || NameGuid == nullptr || Attributes == nullptr ||
      Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const auto &Files = reinterpret_cast<const VolumeInstance *>(This)->Owner->Files();
  UINTN Index = 0;
  // Key is an untyped buffer of the caller's, so it is copied and not dereferenced as a UINTN.
  // Zeroed, it starts at the first file.
  std::memcpy(&Index, Key, sizeof(Index));
  for (; Index < Files.size(); Index++) {
    const FvFile &File = Files[Index];
    // FileType is both filter and answer: a found file's type overwrites it, so a caller that
    // wants all types must set it to ALL again before each call.
    if (*FileType != EFI_FV_FILETYPE_ALL && *FileType != File.Type) {
      continue;
    }
    *FileType = File.Type;
    *NameGuid = File.Name;
    *Attributes = 0;
    *Size = 0;
    // Sums the padded sections, which gives the size that ReadFile reports for the same file.
    for (const FvSection &Section : File.Sections) {
      *Size += Stored(Section).size();
    }
    // Stores the index after the found file. From key 0, a match at index 2 leaves 3, and the next
    // search starts there. When nothing matches, the key stays unchanged.
    Index++;
    std::memcpy(Key, &Index, sizeof(Index));
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN *, VOID *) {
  Machine::Current().Record("FirmwareVolume.GetInfo");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetInfo(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN, const VOID *) {
  Machine::Current().Record("FirmwareVolume.SetInfo");
  return EFI_UNSUPPORTED;
}

// The length 20 is the 4-byte header plus the 16-byte GUID, low byte first.
Bytes NodeWithGuid(UINT8 SubType, const EFI_GUID &Name) {
  Bytes Node = {MEDIA_DEVICE_PATH, SubType, 20, 0};
  auto *Raw = reinterpret_cast<const uint8_t *>(&Name);
  Node.insert(Node.end(), Raw, Raw + sizeof(Name));
  return Node;
}

}  // namespace

FirmwareVolume::FirmwareVolume(std::string Name, Bytes DevicePath)
    : Name_(std::move(Name)), Path_(std::move(DevicePath)) {}

// The order of adding is the order in which GetNextFile reports the files.
FirmwareVolume &FirmwareVolume::AddFile(FvFile File) {
  Files_.push_back(std::move(File));
  return *this;
}

void FirmwareVolume::Install(Machine &M) {
  VolumeInstance &Volume = M.Keep<VolumeInstance>();
  Volume.Owner = this;
  // Positional, in the order of the protocol's members. sizeof(UINTN) is the key size callers
  // allocate for GetNextFile and must match what it copies.
  Volume.Protocol = {GetVolumeAttributes, SetVolumeAttributes, ReadFile, ReadSection, WriteFile,
                     GetNextFile,         sizeof(UINTN),       nullptr,  GetInfo,     SetInfo};
  Handle_ = M.AddDevicePathHandle(Path_, Name_);
  M.InstallProtocol(Handle_, gEfiFirmwareVolume2ProtocolGuid, &Volume.Protocol);
  // The loaded image protocol must already be on the driver's image handle at this point; if it is
  // absent, nothing is redirected.
  if (HoldsDriver_) {
    auto *Image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(
        M.Handles().Interface(M.DriverImageHandle(), gEfiLoadedImageProtocolGuid));
    if (Image != nullptr) {
      Image->DeviceHandle = Handle_;
    }
  }
}

Bytes MemoryMappedNode(UINT64 Start, UINT64 End) {
  MEMMAP_DEVICE_PATH Node{};
  Node.Header.Type = HARDWARE_DEVICE_PATH;
  Node.Header.SubType = HW_MEMMAP_DP;
  // Only the low length byte is set; the node is shorter than 256 bytes and the high byte is zero
  // from the initializer.
  Node.Header.Length[0] = sizeof(Node);
  Node.MemoryType = EfiMemoryMappedIO;
  Node.StartingAddress = Start;
  Node.EndingAddress = End;
  auto *Raw = reinterpret_cast<const uint8_t *>(&Node);
  return Bytes(Raw, Raw + sizeof(Node));
}

Bytes FvFileNode(const EFI_GUID &Name) { return NodeWithGuid(MEDIA_PIWG_FW_FILE_DP, Name); }
Bytes FvNode(const EFI_GUID &Name) { return NodeWithGuid(MEDIA_PIWG_FW_VOL_DP, Name); }

}  // namespace sim

/** @file
  Disk Info of a storage device.
**/
#include "sim/devices/DiskInfo.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Answers Disk Info queries from prepared data and offers builders for that data. InstallDiskInfo
// puts a new instance on the handle; Inquiry and Identify both pass through Answer, which selects
// the field by member pointer, while the other two functions return fixed errors. The builders
// return buffers of fixed size, 512 bytes for IDENTIFY and 36 for INQUIRY.
struct DiskInfoInstance {
  EFI_DISK_INFO_PROTOCOL Protocol;  // first: the interface pointer leads back here
  DiskInfoData Data;
};

EFI_STATUS Answer(EFI_DISK_INFO_PROTOCOL *This, const Bytes DiskInfoData::*Which, VOID *Buffer, UINT32 *Size,
                  const char *Member) {
  auto &Self = *reinterpret_cast<DiskInfoInstance *>(This);
  Machine::Current().Record(Member, "size=" + std::to_string(Size ? *Size : 0));
  if (Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A configured error comes before any data, so a device can hold an answer and still fail.
  if (EFI_ERROR(Self.Data.Status)) {
    return Self.Data.Status;
  }
  const Bytes &Data = Self.Data.*Which;
  if (Data.empty()) {
    return EFI_NOT_FOUND;
  }
  // Reports the size needed and leaves Buffer untouched. Asking for a 36-byte INQUIRY with *Size
  // 10 sets *Size to 36, and a second call can then succeed.
  if (*Size < Data.size()) {
    *Size = static_cast<UINT32>(Data.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Data.data(), Data.size());
  *Size = static_cast<UINT32>(Data.size());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Inquiry(EFI_DISK_INFO_PROTOCOL *This, VOID *Buffer, UINT32 *Size) {
  return Answer(This, &DiskInfoData::Inquiry, Buffer, Size, "DiskInfo.Inquiry");
}

EFI_STATUS EFIAPI Identify(EFI_DISK_INFO_PROTOCOL *This, VOID *Buffer, UINT32 *Size) {
  return Answer(This, &DiskInfoData::Identify, Buffer, Size, "DiskInfo.Identify");
}

EFI_STATUS EFIAPI SenseData(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *) { return EFI_NOT_FOUND; }

EFI_STATUS EFIAPI WhichIde(EFI_DISK_INFO_PROTOCOL *, UINT32 *, UINT32 *) { return EFI_UNSUPPORTED; }

// Text longer than Length is cut, and shorter text is filled up with spaces.
Bytes Padded(std::string_view Text, size_t Length) {
  Bytes Field(Length, ' ');
  std::copy_n(Text.begin(), std::min(Text.size(), Length), Field.begin());
  return Field;
}

}  // namespace

VOID InstallDiskInfo(Machine &M, EFI_HANDLE Handle, DiskInfoData Data) {
  auto &Instance = M.Keep<DiskInfoInstance>();
  Instance.Protocol = {Data.Interface, Inquiry, Identify, SenseData, WhichIde};
  Instance.Data = std::move(Data);
  M.InstallProtocol(Handle, gEfiDiskInfoProtocolGuid, &Instance.Protocol);
}

Bytes AtaIdentifyData(std::string_view Model) {
  Bytes Identify(512, 0);
  Bytes Field = Padded(Model, 40);
  // ATA strings hold the first character of each pair in the word's high byte, so "QEMU" is stored
  // as "EQUM" from byte 54 on.
  for (size_t Index = 0; Index < 40; Index += 2) {
    Identify[54 + Index] = Field[Index + 1];
    Identify[54 + Index + 1] = Field[Index];
  }
  return Identify;
}

Bytes ScsiInquiryDataRaw(const Bytes &Vendor8, const Bytes &Product16) {
  Bytes Inquiry(36, 0);
  // Counts the bytes after this one: 36 - 5 = 31.
  Inquiry[4] = 31;  // additional length
  // Short input leaves zeros here, not spaces; ScsiInquiryData pads its text beforehand.
  std::copy_n(Vendor8.begin(), std::min<size_t>(Vendor8.size(), 8), Inquiry.begin() + 8);
  std::copy_n(Product16.begin(), std::min<size_t>(Product16.size(), 16), Inquiry.begin() + 16);
  return Inquiry;
}

Bytes ScsiInquiryData(std::string_view Vendor, std::string_view Product) {
  return ScsiInquiryDataRaw(Padded(Vendor, 8), Padded(Product, 16));
}

}  // namespace sim

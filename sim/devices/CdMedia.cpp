/** @file
  El Torito disc images and the USB CD drive.
**/
#include "sim/devices/CdMedia.h"

#include <cstring>

#include "sim/devices/DiskInfo.h"
#include "sim/devices/UsbDevice.h"

namespace sim {

namespace {

// Block 17 of a bootable ISO 9660 disc: the boot record volume descriptor.
constexpr UINT32 BOOT_RECORD_LBA = 17;
constexpr size_t BOOT_RECORD_IDENTIFIER = 1;   // "CD001"
constexpr size_t BOOT_RECORD_VERSION = 6;
constexpr size_t BOOT_SYSTEM_IDENTIFIER = 7;   // 32 bytes, zero padded
constexpr size_t BOOT_CATALOG_POINTER = 71;    // UINT32 block number

// The catalog's validation entry (bytes 0-31) and initial entry (32-63).
constexpr size_t VALIDATION_HEADER = 0;
constexpr size_t VALIDATION_CHECKSUM = 28;
constexpr size_t VALIDATION_KEY = 30;
constexpr size_t INITIAL_BOOT_INDICATOR = 32;

}  // namespace

// Lays the disc out in a zeroed buffer, so whatever is not written stays zero. Blocks must be at
// least 18, because block 17 is written in every case. With the default CatalogLba of 20 the
// catalog starts at byte 40960.
Bytes ElToritoImage(const ElToritoDisc &Disc) {
  Bytes Image(static_cast<size_t>(Disc.Blocks) * CD_BLOCK_SIZE, 0);
  UINT8 *Record = Image.data() + BOOT_RECORD_LBA * CD_BLOCK_SIZE;
  if (Disc.BootRecord) {
    std::memcpy(Record + BOOT_RECORD_IDENTIFIER, "CD001", 5);
    Record[BOOT_RECORD_VERSION] = 1;
    // The text has 23 characters; the other 9 bytes of the field keep the zeros of the fresh
    // image.
    std::memcpy(Record + BOOT_SYSTEM_IDENTIFIER, "EL TORITO SPECIFICATION", 23);
  }
  // Written even when BootRecord is false or the block lies past the end, so either defect can be
  // produced alone.
  std::memcpy(Record + BOOT_CATALOG_POINTER, &Disc.CatalogLba, 4);
  if (static_cast<size_t>(Disc.CatalogLba) >= Disc.Blocks) {
    return Image;  // a pointer past the disc's end
  }
  UINT8 *Catalog = Image.data() + static_cast<size_t>(Disc.CatalogLba) * CD_BLOCK_SIZE;
  Catalog[VALIDATION_HEADER] = 0x01;
  if (Disc.KeyBytes) {
    Catalog[VALIDATION_KEY] = 0x55;
    Catalog[VALIDATION_KEY + 1] = 0xAA;
  }
  // Makes the entry's sixteen 16-bit words add up to zero modulo 0x10000. The checksum field must
  // still be zero while summing. With key bytes the sum is 0x0001 + 0xAA55 = 0xAA56, so the
  // checksum is 0x55AA, stored as AA 55.
  UINT16 Sum = 0;
  for (size_t Offset = 0; Offset < 32; Offset += 2) {
    Sum = static_cast<UINT16>(Sum + (Catalog[Offset] | (Catalog[Offset + 1] << 8)));
  }
  UINT16 Checksum = static_cast<UINT16>(0x10000 - Sum);
  Catalog[VALIDATION_CHECKSUM] = static_cast<UINT8>(Checksum);
  Catalog[VALIDATION_CHECKSUM + 1] = static_cast<UINT8>(Checksum >> 8);
  // Lies outside the 32 summed bytes, so changing the indicator does not disturb the checksum.
  Catalog[INITIAL_BOOT_INDICATOR] = Disc.BootIndicator;
  return Image;
}

std::shared_ptr<Medium> CdMedium(Bytes Image) {
  auto Disc = std::make_shared<Medium>();
  Disc->Data = std::move(Image);
  Disc->BlockSize = CD_BLOCK_SIZE;
  Disc->Removable = true;
  Disc->ReadOnly = true;
  return Disc;
}

UsbCdDrive::UsbCdDrive(std::string Name, UINT8 Port, std::shared_ptr<Medium> Disc, UINT8 PeripheralType)
    : Name_(std::move(Name)), Port_(Port), Disc_(std::move(Disc)), PeripheralType_(PeripheralType) {}

Bytes UsbCdDrive::DevicePath() const {
  return path::Build({path::PciRoot(), path::PciNode(0x14, 0), UsbNode(Port_, 0)});
}

void UsbCdDrive::Install(Machine &M) {
  EFI_HANDLE Handle = M.AddDevicePathHandle(DevicePath(), Name_);
  BlockDevice::Install(M, Handle, Disc_);
  DiskInfoData Info;
  Info.Interface = gEfiDiskInfoUsbInterfaceGuid;
  Info.Inquiry = ScsiInquiryData("QEMU", "USB CD-ROM");
  // Replaces the zero that ScsiInquiryData leaves in byte 0; this has to happen before Info is
  // moved away below.
  Info.Inquiry[0] = PeripheralType_;
  InstallDiskInfo(M, Handle, std::move(Info));
}

}  // namespace sim

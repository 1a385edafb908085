/** @file
  Description of an ATA or SCSI device from its Disk Info: the model number
  of its IDENTIFY data, or the vendor and product identification of its
  INQUIRY data.
**/
#include "discovery/BootDescription.h"
#include "discovery/DescriptionText.h"
#include "platform/protocols/DiskInfo.h"

// IDENTIFY DEVICE data: 256 words; the model number is words 27 to 46, 40
// characters, each word holding its first character in its high byte.
static constexpr UINT32 ATA_IDENTIFY_SIZE = 512;
static constexpr UINTN ATA_MODEL_OFFSET = 54;
static constexpr UINTN ATA_MODEL_LENGTH = 40;

// Standard INQUIRY data: vendor identification in bytes 8 to 15, product
// identification in bytes 16 to 31.
static constexpr UINT32 SCSI_INQUIRY_SIZE = 96;
static constexpr UINTN SCSI_VENDOR_OFFSET = 8;
static constexpr UINTN SCSI_VENDOR_LENGTH = 8;
static constexpr UINTN SCSI_PRODUCT_OFFSET = 16;
static constexpr UINTN SCSI_PRODUCT_LENGTH = 16;

typedef EFI_STATUS(EFIAPI *DISK_INFO_COMMAND)(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size);

// Asks the device for an answer into Buffer (zeroed first) and then makes
// a zeroed text of TextLength characters for it. Null when the command
// fails, when the answer stops before the Needed bytes that name the
// device, or when no memory is left.
static CHAR16 *AskDevice(EFI_DISK_INFO_PROTOCOL *DiskInfo, DISK_INFO_COMMAND Command, UINT8 *Buffer, UINT32 Size,
                         UINTN Needed, UINTN TextLength) {
  ZeroMem(Buffer, Size);
  if (EFI_ERROR(Command(DiskInfo, Buffer, &Size)) || Size < Needed) {
    return nullptr;
  }
  return static_cast<CHAR16 *>(AllocateZeroPool(TextLength * sizeof(CHAR16)));
}

static CHAR16 *DescribeAtaModel(EFI_DISK_INFO_PROTOCOL *DiskInfo) {
  UINT8 Identify[ATA_IDENTIFY_SIZE];
  CHAR16 *Text = AskDevice(DiskInfo, DiskInfo->Identify, Identify, sizeof(Identify), ATA_MODEL_OFFSET + ATA_MODEL_LENGTH,
                           ATA_MODEL_LENGTH + 2);
  if (Text == nullptr) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < ATA_MODEL_LENGTH; Index += 2) {
    // Each byte widened as a signed character.
    Text[Index] = static_cast<CHAR16>(static_cast<INT8>(Identify[ATA_MODEL_OFFSET + Index + 1]));
    Text[Index + 1] = static_cast<CHAR16>(static_cast<INT8>(Identify[ATA_MODEL_OFFSET + Index]));
  }
  return CompactedOrNull(Text);
}

// Copies up to Length bytes of the field as characters, stopping at a zero.
static VOID CopyInquiryField(CHAR16 *Text, const UINT8 *Field, UINTN Length) {
  for (UINTN Index = 0; Index < Length && Field[Index] != 0; Index++) {
    Text[Index] = Field[Index];
  }
}

static CHAR16 *DescribeScsiDevice(EFI_DISK_INFO_PROTOCOL *DiskInfo) {
  UINT8 Inquiry[SCSI_INQUIRY_SIZE];
  // Vendor (8), a space, product (16), the null: 26 characters.
  constexpr UINTN Length = SCSI_VENDOR_LENGTH + 1 + SCSI_PRODUCT_LENGTH + 1;
  CHAR16 *Text = AskDevice(DiskInfo, DiskInfo->Inquiry, Inquiry, sizeof(Inquiry),
                           SCSI_PRODUCT_OFFSET + SCSI_PRODUCT_LENGTH, Length);
  if (Text == nullptr) {
    return nullptr;
  }
  // A zero inside the vendor field ends the text there: the zeros left
  // before the space hide the product.
  CopyInquiryField(Text, Inquiry + SCSI_VENDOR_OFFSET, SCSI_VENDOR_LENGTH);
  Text[SCSI_VENDOR_LENGTH] = u' ';
  CopyInquiryField(Text + SCSI_VENDOR_LENGTH + 1, Inquiry + SCSI_PRODUCT_OFFSET, SCSI_PRODUCT_LENGTH);
  return CompactedOrNull(Text);
}

CHAR16 *DescribeDiskInfoDevice(EFI_HANDLE Handle) {
  EFI_DISK_INFO_PROTOCOL *DiskInfo = nullptr;
  if (EFI_ERROR(HandleProtocol(Handle, &DiskInfo))) {
    return nullptr;
  }
  if (DiskInfo->Interface == gEfiDiskInfoIdeInterfaceGuid || DiskInfo->Interface == gEfiDiskInfoAhciInterfaceGuid) {
    return DescribeAtaModel(DiskInfo);
  }
  if (DiskInfo->Interface == gEfiDiskInfoScsiInterfaceGuid) {
    return DescribeScsiDevice(DiskInfo);
  }
  return nullptr;
}

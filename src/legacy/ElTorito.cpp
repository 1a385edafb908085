/** @file
  El Torito boot discs in the BBS table's CD drives.
**/
#include "legacy/ElTorito.h"

#include "legacy/BbsBootOption.h"
#include "platform/protocols/DiskInfo.h"

namespace {

constexpr EFI_LBA BOOT_RECORD_LBA = 17;
constexpr UINTN BOOT_RECORD_IDENTIFIER = 1;
constexpr UINTN BOOT_SYSTEM_IDENTIFIER = 7;
constexpr UINTN BOOT_CATALOG_POINTER = 71;
constexpr CHAR8 ISO_IDENTIFIER[] = "CD001";
constexpr CHAR8 EL_TORITO_IDENTIFIER[] = "EL TORITO SPECIFICATION";

constexpr UINTN CATALOG_HEADER = 0;
constexpr UINTN CATALOG_KEY = 30;
constexpr UINTN CATALOG_BOOT_INDICATOR = 32;
constexpr UINT8 VALIDATION_HEADER_ID = 0x01;
constexpr UINT8 BOOTABLE = 0x88;

// Every field looked at lies within the first 75 bytes of a block.
constexpr UINTN SMALLEST_BLOCK = BOOT_CATALOG_POINTER + sizeof(UINT32);

// INQUIRY peripheral device types of a CD/DVD drive and of optical memory.
constexpr UINT8 PERIPHERAL_CD_DVD = 0x05;
constexpr UINT8 PERIPHERAL_OPTICAL_MEMORY = 0x07;
constexpr UINT32 INQUIRY_SIZE = 36;

}  // namespace

// Walking Path from its PCI node of the entry's device and function: does
// a node the entry's drive would sit behind follow?
static BOOLEAN PathLeadsToDrive(const EFI_DEVICE_PATH_PROTOCOL *Path, const BBS_TABLE *Entry, BOOLEAN Usb) {
  if (GetDevicePathSize(Path) == 0) {
    return FALSE;
  }
  BOOLEAN Marked = FALSE;
  const BOOLEAN SataEntry = (Entry->IBV1 & BBS_IBV1_SATA) != 0;
  const UINT32 HbaPort = Entry->IBV1 & ~BBS_IBV1_SATA & 0xFFFF;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    UINT8 Type = DevicePathType(Node);
    UINT8 SubType = DevicePathSubType(Node);
    UINTN Length = DevicePathNodeLength(Node);
    if (Type == HARDWARE_DEVICE_PATH && SubType == HW_PCI_DP && Length >= sizeof(PCI_DEVICE_PATH)) {
      const auto *Pci = reinterpret_cast<const PCI_DEVICE_PATH *>(Node);
      if (Pci->Device == static_cast<UINT8>(Entry->Device) && Pci->Function == static_cast<UINT8>(Entry->Function)) {
        Marked = TRUE;
      }
    }
    if (!Marked || Type != MESSAGING_DEVICE_PATH) {
      continue;
    }
    if (Usb && SubType == MSG_USB_DP) {
      return TRUE;
    }
    if (SubType == MSG_SATA_DP && Length >= sizeof(SATA_DEVICE_PATH) && SataEntry &&
        reinterpret_cast<const SATA_DEVICE_PATH *>(Node)->HBAPortNumber == HbaPort) {
      return TRUE;
    }
  }
  return FALSE;
}

// Byte 0 of the device's INQUIRY answer when it sits on USB; 0 otherwise.
static UINT8 UsbPeripheralType(EFI_HANDLE Handle) {
  EFI_DISK_INFO_PROTOCOL *Info = nullptr;
  if (EFI_ERROR(HandleProtocol(Handle, &Info)) || !CompareGuid(&Info->Interface, &gEfiDiskInfoUsbInterfaceGuid)) {
    return 0;
  }
  UINT8 Inquiry[INQUIRY_SIZE] = {};
  UINT32 Size = sizeof(Inquiry);
  if (EFI_ERROR(Info->Inquiry(Info, Inquiry, &Size)) || Size == 0) {
    return 0;
  }
  return Inquiry[0];
}

static BOOLEAN IsWantedDrive(EFI_HANDLE Handle, EFI_BLOCK_IO_PROTOCOL *BlockIo, BOOLEAN Usb) {
  UINT8 Peripheral = UsbPeripheralType(Handle);
  if (Usb) {
    return Peripheral == PERIPHERAL_CD_DVD || Peripheral == PERIPHERAL_OPTICAL_MEMORY;
  }
  return BlockIo->Media != nullptr && BlockIo->Media->RemovableMedia;
}

EFI_BLOCK_IO_PROTOCOL *FindBbsBlockIo(const BBS_TABLE *Entry, BOOLEAN Usb) {
  if (Entry == nullptr) {
    return nullptr;
  }
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles;
  if (EFI_ERROR(LocateHandlesByProtocol(gEfiBlockIoProtocolGuid, &Count, Handles.Out()))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    if (PathLeadsToDrive(DevicePathFromHandle(Handles[Index]), Entry, Usb) &&
        !EFI_ERROR(HandleProtocol(Handles[Index], &BlockIo)) && IsWantedDrive(Handles[Index], BlockIo, Usb)) {
      return BlockIo;
    }
  }
  return nullptr;
}

// A pool buffer of one block holding block Lba, or null when the medium's
// blocks cannot hold every field read here or the read fails.
// EFI_MEDIA_CHANGED is answered once with a read under the new medium's ID.
static UINT8 *ReadWholeBlock(EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_LBA Lba, BOOLEAN RetryOnChange) {
  if (BlockIo == nullptr || BlockIo->Media == nullptr || BlockIo->Media->BlockSize < SMALLEST_BLOCK) {
    return nullptr;
  }
  UINT32 BlockSize = BlockIo->Media->BlockSize;
  PoolPtr<UINT8> Block(static_cast<UINT8 *>(AllocateZeroPool(BlockSize)));
  if (!Block) {
    return nullptr;
  }
  EFI_STATUS Status = BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, Lba, BlockSize, Block.Get());
  if (Status == EFI_MEDIA_CHANGED && RetryOnChange) {
    Status = BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, Lba, BlockSize, Block.Get());
  }
  return EFI_ERROR(Status) ? nullptr : Block.Release();
}

BOOLEAN ReadElToritoCatalogLba(EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT32 *CatalogLba) {
  if (CatalogLba == nullptr) {
    return FALSE;
  }
  PoolPtr<UINT8> Block(ReadWholeBlock(BlockIo, BOOT_RECORD_LBA, TRUE));
  if (!Block) {
    return FALSE;
  }
  if (CompareMem(Block.Get() + BOOT_RECORD_IDENTIFIER, ISO_IDENTIFIER, sizeof(ISO_IDENTIFIER) - 1) != 0 ||
      CompareMem(Block.Get() + BOOT_SYSTEM_IDENTIFIER, EL_TORITO_IDENTIFIER, sizeof(EL_TORITO_IDENTIFIER) - 1) != 0) {
    return FALSE;
  }
  *CatalogLba = ReadUnaligned32(Block.Get() + BOOT_CATALOG_POINTER);
  return TRUE;
}

BOOLEAN IsElToritoBootable(const BBS_TABLE *Entry, BOOLEAN Usb) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = FindBbsBlockIo(Entry, Usb);
  UINT32 CatalogLba = 0;
  if (BlockIo == nullptr || BlockIo->Media == nullptr || !BlockIo->Media->RemovableMedia ||
      !ReadElToritoCatalogLba(BlockIo, &CatalogLba)) {
    return FALSE;
  }
  if (CatalogLba > BlockIo->Media->LastBlock) {
    return FALSE;
  }
  PoolPtr<UINT8> Catalog(ReadWholeBlock(BlockIo, CatalogLba, FALSE));
  if (!Catalog) {
    return FALSE;
  }
  return Catalog[CATALOG_HEADER] == VALIDATION_HEADER_ID && Catalog[CATALOG_KEY] == 0x55 &&
         Catalog[CATALOG_KEY + 1] == 0xAA && Catalog[CATALOG_BOOT_INDICATOR] == BOOTABLE;
}

/** @file
  The two option-ROM hooks and the fit test of a legacy option ROM.

  A legacy option ROM image (PCI firmware layout): the signature 0xAA55 at
  offset 0 and, at 0x18, the 16-bit offset of its PCI data structure, which
  holds the vendor ID (u16 at 4), device ID (u16 at 6), the offset of the
  device list from the structure's start (u16 at 8, revision 3 and later),
  the revision (u8 at 0x0C) and the code type (u8 at 0x14, 0 for x86). The
  device list is a run of u16 device IDs ended by 0.
**/
#include "hooks/LegacyRomHooks.h"

#include "core/DriverGuids.h"
#include "core/DriverState.h"
#include "images/FirmwareVolume.h"
#include "legacy/LegacyOption.h"
#include "usbnet/UsbNetworkDriver.h"

static constexpr UINT16 ROM_SIGNATURE = 0xAA55;
static constexpr UINTN ROM_PCI_DATA_POINTER = 0x18;
static constexpr UINTN PCI_DATA_VENDOR_ID = 0x04;
static constexpr UINTN PCI_DATA_DEVICE_ID = 0x06;
static constexpr UINTN PCI_DATA_DEVICE_LIST = 0x08;
static constexpr UINTN PCI_DATA_REVISION = 0x0C;
static constexpr UINTN PCI_DATA_CODE_TYPE = 0x14;
static constexpr UINTN PCI_DATA_SIZE = 0x18;
static constexpr UINT8 CODE_TYPE_X86 = 0;
static constexpr UINT8 FIRST_REVISION_WITH_DEVICE_LIST = 3;

static constexpr UINT32 PCI_VENDOR_ID_OFFSET = 0x00;
static constexpr UINT32 PCI_DEVICE_ID_OFFSET = 0x02;
static constexpr UINT32 PCI_CLASS_CODE_OFFSET = 0x09;  // interface, sub-class, base class
// I/O, memory and bus-master decoding.
static constexpr UINT64 PCI_DECODE_AND_BUS_MASTER = 0x700;

static EFI_LEGACY_BIOS_PROTOCOL *LocateLegacyBios() {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  LocateProtocol(&LegacyBios);
  return LegacyBios;
}

// What a hook does for one PCI function the bus driver published.
using PCI_FUNCTION_VISIT = VOID (*)(EFI_LEGACY_BIOS_PROTOCOL *LegacyBios, EFI_HANDLE Handle, EFI_PCI_IO_PROTOCOL *PciIo,
                                    const VOID *Context);

static VOID ForEachPciFunction(EFI_LEGACY_BIOS_PROTOCOL *LegacyBios, PCI_FUNCTION_VISIT Visit, const VOID *Context) {
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  if (EFI_ERROR(LocateHandlesByProtocol(gEfiPciIoProtocolGuid, &Count, Handles.Out()))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
    if (!EFI_ERROR(HandleProtocol(Handles[Index], &PciIo))) {
      Visit(LegacyBios, Handles[Index], PciIo, Context);
    }
  }
}

static UINT16 Read16(const UINT8 *Bytes, UINTN Offset) { return ReadUnaligned16(Bytes + Offset); }

// TRUE when DeviceId is in the list at ListOffset, which must end with its
// terminator inside the image.
static BOOLEAN DeviceListHolds(const UINT8 *Rom, UINTN Size, UINTN ListOffset, UINT16 DeviceId) {
  BOOLEAN Found = FALSE;
  for (UINTN Entry = ListOffset; Entry <= Size && Size - Entry >= sizeof(UINT16); Entry += sizeof(UINT16)) {
    UINT16 Listed = Read16(Rom, Entry);
    if (Listed == 0) {
      return Found;
    }
    Found = Found || Listed == DeviceId;
  }
  return FALSE;
}

BOOLEAN OptionRomFits(const VOID *Image, UINTN Size, UINT16 VendorId, UINT16 DeviceId) {
  const auto *Rom = static_cast<const UINT8 *>(Image);
  if (Rom == nullptr || Size < ROM_PCI_DATA_POINTER + sizeof(UINT16) || Read16(Rom, 0) != ROM_SIGNATURE) {
    return FALSE;
  }
  const UINTN Data = Read16(Rom, ROM_PCI_DATA_POINTER);
  if (Data > Size || Size - Data < PCI_DATA_SIZE) {
    return FALSE;
  }
  const UINT8 *Pcir = Rom + Data;
  if (Pcir[PCI_DATA_CODE_TYPE] != CODE_TYPE_X86 || Read16(Pcir, PCI_DATA_VENDOR_ID) != VendorId) {
    return FALSE;
  }
  if (Read16(Pcir, PCI_DATA_DEVICE_ID) == DeviceId) {
    return TRUE;
  }
  const UINTN List = Read16(Pcir, PCI_DATA_DEVICE_LIST);
  return Pcir[PCI_DATA_REVISION] >= FIRST_REVISION_WITH_DEVICE_LIST && List != 0 &&
         DeviceListHolds(Rom, Size, Data + List, DeviceId);
}

// The first offered ROM file that fits the device goes to the legacy BIOS.
static VOID InstallFvRomFor(EFI_LEGACY_BIOS_PROTOCOL *LegacyBios, EFI_HANDLE Handle, UINT16 VendorId,
                            UINT16 DeviceId) {
  for (UINTN File = 0; File < FV_LEGACY_ROM_FILE_COUNT; File++) {
    if (!gDriverState.FvLegacyRomOffered[File]) {
      continue;
    }
    VOID *Section = nullptr;
    UINTN Size = 0;
    EFI_STATUS Status = ReadRawSectionFromAnyFv(&gFvLegacyRomFileGuids[File], &Section, &Size);
    PoolPtr<UINT8> Image(static_cast<UINT8 *>(Section));
    if (EFI_ERROR(Status) || !OptionRomFits(Image.Get(), Size, VendorId, DeviceId)) {
      continue;
    }
    VOID *Rom = Image.Get();
    // A ROM the legacy BIOS did not take is freed; one it took is its own.
    UINTN Flags = 0;
    if (!EFI_ERROR(LegacyBios->InstallPciRom(LegacyBios, Handle, &Rom, &Flags, nullptr, nullptr, nullptr, nullptr))) {
      Image.Release();
    }
    return;
  }
}

static VOID InstallFvRomOf(EFI_LEGACY_BIOS_PROTOCOL *LegacyBios, EFI_HANDLE Handle, EFI_PCI_IO_PROTOCOL *PciIo,
                           const VOID *) {
  UINT16 VendorId = 0, DeviceId = 0;
  if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, PCI_VENDOR_ID_OFFSET, 1, &VendorId)) ||
      EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, PCI_DEVICE_ID_OFFSET, 1, &DeviceId))) {
    return;
  }
  InstallFvRomFor(LegacyBios, Handle, VendorId, DeviceId);
}

VOID EFIAPI InstallFvLegacyRomsHook(BOOLEAN KeepRomTable) {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = LocateLegacyBios();
  if (LegacyBios == nullptr) {
    return;
  }
  if (!KeepRomTable) {
    for (BOOLEAN &Offered : gDriverState.FvLegacyRomOffered) {
      Offered = FALSE;
    }
  }
  ForEachPciFunction(LegacyBios, InstallFvRomOf, nullptr);
}

enum class ROM_CLASS : UINT8 { Never, Storage, Other };

struct CLASS_RULE {
  UINT8 BaseClass;
  INT16 SubClass;  // -1: any
  ROM_CLASS Class;
};

static constexpr INT16 ANY_SUB_CLASS = -1;
static constexpr UINT8 BASE_CLASS_NETWORK = 0x02;
static constexpr UINT8 SUB_CLASS_ETHERNET = 0x00;

// Display controllers (VGA, 3D, other) and the VGA device of the old class
// code 00/01 never get a ROM here: the platform shows its own video. Mass
// storage and the intelligent I/O controller 0E/00 count as storage.
static constexpr CLASS_RULE kClassRules[] = {
    {0x03, 0x00, ROM_CLASS::Never},   {0x03, 0x02, ROM_CLASS::Never},
    {0x03, 0x80, ROM_CLASS::Never},   {0x00, 0x01, ROM_CLASS::Never},
    {0x01, ANY_SUB_CLASS, ROM_CLASS::Storage}, {0x0E, 0x00, ROM_CLASS::Storage},
};

static ROM_CLASS ClassOf(UINT8 BaseClass, UINT8 SubClass) {
  for (const CLASS_RULE &Rule : kClassRules) {
    if (Rule.BaseClass == BaseClass && (Rule.SubClass == ANY_SUB_CLASS || Rule.SubClass == SubClass)) {
      return Rule.Class;
    }
  }
  return ROM_CLASS::Other;
}

struct CARD_ROM_POLICY {
  BOOLEAN StorageRoms;
  BOOLEAN OtherRoms;
  BOOLEAN UsbNicsEnabled;  // QV_DeviceOptions byte 3, when the variable holds it
};

static BOOLEAN WantsRom(const CARD_ROM_POLICY &Policy, UINT8 BaseClass, UINT8 SubClass) {
  switch (ClassOf(BaseClass, SubClass)) {
    case ROM_CLASS::Never:
      return FALSE;
    case ROM_CLASS::Storage:
      return Policy.StorageRoms;
    case ROM_CLASS::Other:
      break;
  }
  if (BaseClass == BASE_CLASS_NETWORK && SubClass == SUB_CLASS_ETHERNET && Policy.UsbNicsEnabled) {
    return FALSE;
  }
  return Policy.OtherRoms;
}

// A card off bus 0 whose PCI I/O carries a ROM image, with its class code.
static BOOLEAN IsCardWithRom(EFI_PCI_IO_PROTOCOL *PciIo, UINT8 *BaseClass, UINT8 *SubClass) {
  if (PciIo->RomImage == nullptr || PciIo->RomSize == 0) {
    return FALSE;
  }
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
  if (EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function)) || Bus == 0) {
    return FALSE;
  }
  UINT8 ClassCode[3] = {};
  if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_CLASS_CODE_OFFSET, sizeof(ClassCode), ClassCode))) {
    return FALSE;
  }
  *SubClass = ClassCode[1];
  *BaseClass = ClassCode[2];
  return TRUE;
}

static VOID InstallCardRomOf(EFI_LEGACY_BIOS_PROTOCOL *LegacyBios, EFI_HANDLE Handle, EFI_PCI_IO_PROTOCOL *PciIo,
                             const VOID *Context) {
  UINT8 BaseClass = 0, SubClass = 0;
  if (!IsCardWithRom(PciIo, &BaseClass, &SubClass) ||
      !WantsRom(*static_cast<const CARD_ROM_POLICY *>(Context), BaseClass, SubClass)) {
    return;
  }
  PciIo->Attributes(PciIo, EfiPciIoAttributeOperationEnable, PCI_DECODE_AND_BUS_MASTER, nullptr);
  // The legacy BIOS takes the ROM from the card's PCI I/O; a card whose
  // ROM it cannot install stays without one.
  UINTN Flags = 0;
  UINT8 DiskStart = 0, DiskEnd = 0;
  LegacyBios->CheckPciRom(LegacyBios, Handle, nullptr, nullptr, &Flags);
  LegacyBios->InstallPciRom(LegacyBios, Handle, nullptr, &Flags, &DiskStart, &DiskEnd, nullptr, nullptr);
}

VOID EFIAPI InstallCardLegacyRomsHook(BOOLEAN StorageRoms, BOOLEAN OtherRoms) {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = LocateLegacyBios();
  if (LegacyBios == nullptr) {
    return;
  }
  const CARD_ROM_POLICY Policy = {StorageRoms, OtherRoms, UsbNicsEnabledInSetup()};
  ForEachPciFunction(LegacyBios, InstallCardRomOf, &Policy);
}

/** @file
  The Legacy BIOS protocol of the compatibility support module, its members in
  slot order, and the two tables it hands out: the BBS table of bootable
  devices and the HDD info of the IDE/SATA controllers. The tables are
  byte-packed as the legacy BIOS lays them out.
**/
#pragma once

#include "../UefiBaseTypes.h"

#pragma pack(push, 1)

// One BBS table entry (69 bytes). Strings are real-mode addresses:
// segment * 16 + offset, 0 meaning no string.
struct BBS_TABLE {
  UINT16 BootPriority;            // 0
  UINT32 Bus;                     // 2
  UINT32 Device;                  // 6
  UINT32 Function;                // 10
  UINT8 Class;                    // 14
  UINT8 SubClass;                 // 15
  UINT16 MfgStringOffset;         // 16
  UINT16 MfgStringSegment;        // 18
  UINT16 DeviceType;              // 20
  UINT16 StatusFlags;             // 22
  UINT16 BootHandlerOffset;       // 24
  UINT16 BootHandlerSegment;      // 26
  UINT16 DescStringOffset;        // 28
  UINT16 DescStringSegment;       // 30
  UINT32 InitPerReserved;         // 32
  UINT32 AdditionalIrq13Handler;  // 36
  UINT32 AdditionalIrq18Handler;  // 40
  UINT32 AdditionalIrq19Handler;  // 44
  UINT32 AdditionalIrq40Handler;  // 48
  UINT8 AssignedDriveNumber;      // 52
  UINT32 AdditionalIrq41Handler;  // 53
  UINT32 AdditionalIrq46Handler;  // 57
  UINT32 IBV1;                    // 61
  UINT32 IBV2;                    // 65
};
static_assert(sizeof(BBS_TABLE) == 69, "BBS_TABLE is 69 bytes");

// Priorities with a meaning of their own to the legacy BIOS.
constexpr UINT16 BBS_DO_NOT_BOOT_FROM = 0xFFFC;
constexpr UINT16 BBS_LOWEST_PRIORITY = 0xFFFD;
constexpr UINT16 BBS_UNPRIORITIZED_ENTRY = 0xFFFE;
constexpr UINT16 BBS_IGNORE_ENTRY = 0xFFFF;

// BBS device types.
constexpr UINT16 BBS_FLOPPY = 0x01;
constexpr UINT16 BBS_HARDDISK = 0x02;
constexpr UINT16 BBS_CDROM = 0x03;
constexpr UINT16 BBS_PCMCIA = 0x04;
constexpr UINT16 BBS_USB = 0x05;
constexpr UINT16 BBS_EMBED_NETWORK = 0x06;
constexpr UINT16 BBS_BEV_DEVICE = 0x80;
constexpr UINT16 BBS_UNKNOWN = 0xFF;

// One IDE/SATA channel of the HDD info (1045 bytes): the PCI location, the
// I/O bases and the raw IDENTIFY data of master and slave.
struct HDD_INFO {
  UINT16 Status;              // 0
  UINT32 Bus;                 // 2
  UINT32 Device;              // 6
  UINT32 Function;            // 10
  UINT16 CommandBaseAddress;  // 14
  UINT16 ControlBaseAddress;  // 16
  UINT16 BusMasterAddress;    // 18
  UINT8 HddIrq;               // 20
  UINT16 IdentifyDrive[2][256];  // 21
};
static_assert(sizeof(HDD_INFO) == 1045, "HDD_INFO is 1045 bytes");

#pragma pack(pop)

struct EFI_IA32_REGISTER_SET;  // the real-mode register image; never built here
struct BBS_BBS_DEVICE_PATH;    // a BBS device path node (type 5, subtype 1)

struct EFI_LEGACY_BIOS_PROTOCOL {
  BOOLEAN(EFIAPI *Int86)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT8 BiosInt, EFI_IA32_REGISTER_SET *Regs);
  BOOLEAN(EFIAPI *FarCall86)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 Segment, UINT16 Offset,
                             EFI_IA32_REGISTER_SET *Regs, VOID *Stack, UINTN StackSize);
  EFI_STATUS(EFIAPI *CheckPciRom)(EFI_LEGACY_BIOS_PROTOCOL *This, EFI_HANDLE PciHandle, VOID **RomImage,
                                  UINTN *RomSize, UINTN *Flags);
  EFI_STATUS(EFIAPI *InstallPciRom)(EFI_LEGACY_BIOS_PROTOCOL *This, EFI_HANDLE PciHandle, VOID **RomImage,
                                    UINTN *Flags, UINT8 *DiskStart, UINT8 *DiskEnd, VOID **RomShadowAddress,
                                    UINT32 *ShadowedRomSize);
  EFI_STATUS(EFIAPI *LegacyBoot)(EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *BootOption,
                                 UINT32 LoadOptionsSize, VOID *LoadOptions);
  EFI_STATUS(EFIAPI *UpdateKeyboardLedStatus)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT8 Leds);
  EFI_STATUS(EFIAPI *GetBbsInfo)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount, HDD_INFO **HddInfo,
                                 UINT16 *BbsCount, BBS_TABLE **BbsTable);
  EFI_STATUS(EFIAPI *ShadowAllLegacyOproms)(EFI_LEGACY_BIOS_PROTOCOL *This);
  EFI_STATUS(EFIAPI *PrepareToBootEfi)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *BbsCount, BBS_TABLE **BbsTable);
  EFI_STATUS(EFIAPI *GetLegacyRegion)(EFI_LEGACY_BIOS_PROTOCOL *This, UINTN LegacyMemorySize, UINTN Region,
                                      UINTN Alignment, VOID **LegacyMemoryAddress);
  EFI_STATUS(EFIAPI *CopyLegacyRegion)(EFI_LEGACY_BIOS_PROTOCOL *This, UINTN LegacyMemorySize,
                                       VOID *LegacyMemoryAddress, VOID *LegacyMemorySourceAddress);
  EFI_STATUS(EFIAPI *BootUnconventionalDevice)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT32 Attributes, UINTN BbsEntry,
                                               VOID *BeerData, VOID *ServiceAreaData);
};

// DB9A1E3D-45CB-4ABB-853B-E5387FDB2E2D
inline constexpr EFI_GUID gEfiLegacyBiosProtocolGuid = {
    0xDB9A1E3D, 0x45CB, 0x4ABB, {0x85, 0x3B, 0xE5, 0x38, 0x7F, 0xDB, 0x2E, 0x2D}};

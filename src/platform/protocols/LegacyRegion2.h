/** @file
  The Legacy Region 2 protocol: opens and closes the shadowed legacy BIOS
  region (0xC0000-0xFFFFF) for writes. Members in slot order; each takes
  the interface pointer, a start address, a length and the address of the
  granularity the chipset applied.
**/
#pragma once

#include "../ProtocolLookup.h"

struct EFI_LEGACY_REGION2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_LEGACY_REGION2_DECODE)(EFI_LEGACY_REGION2_PROTOCOL *This, UINT32 Start,
                                                     UINT32 Length, UINT32 *Granularity, BOOLEAN *On);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_REGION2_RANGE)(EFI_LEGACY_REGION2_PROTOCOL *This, UINT32 Start,
                                                    UINT32 Length, UINT32 *Granularity);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_REGION2_GET_INFO)(EFI_LEGACY_REGION2_PROTOCOL *This,
                                                       UINT32 *DescriptorCount, VOID **Descriptor);

struct EFI_LEGACY_REGION2_PROTOCOL {
  EFI_LEGACY_REGION2_DECODE Decode;    // 0
  EFI_LEGACY_REGION2_RANGE Lock;       // 1: read-only again
  EFI_LEGACY_REGION2_RANGE BootLock;   // 2
  EFI_LEGACY_REGION2_RANGE UnLock;     // 3: writable
  EFI_LEGACY_REGION2_GET_INFO GetInfo; // 4
};

// 70101EAF-0085-440C-B356-8EE36FEF24F0
inline constexpr EFI_GUID gEfiLegacyRegion2ProtocolGuid = {
    0x70101EAF, 0x0085, 0x440C, {0xB3, 0x56, 0x8E, 0xE3, 0x6F, 0xEF, 0x24, 0xF0}};

BIND_PROTOCOL_GUID(EFI_LEGACY_REGION2_PROTOCOL, gEfiLegacyRegion2ProtocolGuid);

/** @file
  The boot manager's hooks that give PCI devices their legacy option ROMs
  through the legacy BIOS: ROM images the firmware carries in its volumes
  for on-board devices, and the ROMs of add-in cards.
**/
#pragma once

#include "core/DriverState.h"

// The ROM files the firmware volumes may carry, in the order they are
// tried; whether each is still offered lives in the driver state.
inline constexpr EFI_GUID gFvLegacyRomFileGuids[FV_LEGACY_ROM_FILE_COUNT] = {
    // C865FBE5-112C-AF43-9FAE-905C50EAB38D, offered at load.
    {0xC865FBE5, 0x112C, 0xAF43, {0x9F, 0xAE, 0x90, 0x5C, 0x50, 0xEA, 0xB3, 0x8D}},
    // 70727203-5519-480A-B20F-AC05D64491E6, not offered at load.
    {0x70727203, 0x5519, 0x480A, {0xB2, 0x0F, 0xAC, 0x05, 0xD6, 0x44, 0x91, 0xE6}},
};

// TRUE when the option ROM image (Size bytes) is x86 code for the PCI
// device VendorId/DeviceId: by its own device ID or, from revision 3 of its
// PCI data structure, by its device list. An image whose structure or list
// does not lie whole within Size bytes fits nothing.
BOOLEAN OptionRomFits(const VOID *Image, UINTN Size, UINT16 VendorId, UINT16 DeviceId);

// For each PCI device, the first offered ROM file whose image fits it is
// installed through the legacy BIOS. KeepRomTable FALSE withdraws both files
// for the rest of the boot first. Does nothing without the legacy BIOS.
VOID EFIAPI InstallFvLegacyRomsHook(BOOLEAN KeepRomTable);

// Installs the option ROMs of the cards off bus 0 that carry one: storage
// controllers when StorageRoms, everything else when OtherRoms, never
// displays, and no Ethernet ROM while the USB network adapters are enabled
// (QV_DeviceOptions byte 3). Does nothing without the legacy BIOS.
VOID EFIAPI InstallCardLegacyRomsHook(BOOLEAN StorageRoms, BOOLEAN OtherRoms);

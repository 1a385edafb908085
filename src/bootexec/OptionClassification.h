/** @file
  What kind of device a boot option points at (network, USB, removable
  media, a disk holding a BitLocker volume), whether the platform's own boot
  lists let it boot, and the device path comparisons these answers use.
  Every predicate answers FALSE when something it needs is missing.
**/
#pragma once

#include "bootopt/BootEntry.h"
#include "platform/Uefi.h"
#include "platform/protocols/BlockIo.h"

// "QV_BootOptions" (platform vendor GUID): byte 4 non-zero lets removable
// media boot, byte 5 non-zero lets USB devices boot.
inline constexpr const CHAR16 *PLATFORM_BOOT_OPTIONS_NAME = u"QV_BootOptions";
constexpr UINTN BOOT_OPTIONS_REMOVABLE_OFFSET = 4;
constexpr UINTN BOOT_OPTIONS_USB_OFFSET = 5;

// BBS device type of an embedded network device.
constexpr UINT16 BBS_TYPE_EMBEDDED_NETWORK = 6;

// TRUE when the path's last node before its end is an IPv4 or IPv6 node.
BOOLEAN IsNetworkOption(const BOOT_ENTRY *Entry);
// TRUE when a USB node (3/5) occurs in Path before its end.
BOOLEAN PathHasUsbNode(const EFI_DEVICE_PATH_PROTOCOL *Path);
// A legacy option with BBS table index 18..20, or a path with a USB or USB
// class node.
BOOLEAN IsUsbOption(const BOOT_ENTRY *Entry);
// Device class removable, and neither USB, nor a legacy network device, nor
// a network option.
BOOLEAN IsRemovableMediaOption(const BOOT_ENTRY *Entry);
// TRUE when the entry's path begins with a BBS node.
BOOLEAN IsLegacyOption(const BOOT_ENTRY *Entry);

// Caches QV_LegacyBootOrder, QV_UefiBootOrder and QV_BootOptions; Reload
// drops the cache first. TRUE when all three are cached. A failed load is
// tried again at the next call.
BOOLEAN LoadPlatformBootLists(BOOLEAN Reload);
// TRUE when the lists load and byte Offset of QV_BootOptions is non-zero.
BOOLEAN IsPlatformBootOptionSet(UINTN Offset);
// TRUE when the entry's number is listed in its platform list (legacy or
// UEFI) and its first listing is disabled.
BOOLEAN IsOptionDisabledInPlatformList(const BOOT_ENTRY *Entry);
// TRUE when the platform lists permit booting the entry.
BOOLEAN IsOptionBootable(const BOOT_ENTRY *Entry);
// Forgets the cached lists without freeing them: at driver start-up the
// pool they came from belongs to an earlier boot.
VOID ResetPlatformBootLists();

// TRUE when a fixed disk that the entry's path names holds a BitLocker
// volume.
BOOLEAN OptionTargetsEncryptedDisk(const BOOT_ENTRY *Entry);
// TRUE when sector 0 of the disk, or the first sector of one of the four
// partitions its master boot record lists, is a BitLocker volume boot
// sector.
BOOLEAN DiskHasEncryptedVolume(EFI_BLOCK_IO_PROTOCOL *BlockIo);
// TRUE when the 512-byte Sector is a BitLocker volume boot sector.
BOOLEAN IsEncryptedVolumeBootSector(const UINT8 *Sector);

// TRUE when the PCI nodes of the device's path A occur in the option's path
// B in the same order with the same device and function numbers, and every
// node of A occurs in B.
BOOLEAN PathMatchesDevice(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);
// TRUE when each node of A can be paired with a distinct, byte-equal node of
// B, in any order.
BOOLEAN PathNodesContainedIn(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);

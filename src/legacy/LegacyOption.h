/** @file
  What makes a boot option a legacy (BBS) option and what it carries: a
  device path that begins with a BBS node (type 5, subtype 1: device type,
  status flag, the description as single bytes) and optional data that
  begins with the 16-bit index of its entry in the legacy BIOS's BBS table.
  Also the BBS table facts every legacy operation shares.

  Options are read from variables: every accessor checks the node's length
  and the optional data's length before it reads a field.
**/
#pragma once

#include "bootmodel/BootEntry.h"
#include "platform/Uefi.h"
#include "platform/protocols/LegacyBios.h"

BIND_PROTOCOL_GUID(EFI_LEGACY_BIOS_PROTOCOL, gEfiLegacyBiosProtocolGuid);

// BBS table indexes with a meaning of their own on this board's legacy
// BIOS: disks behind the SATA and NVMe controllers sit at 0-16, USB devices
// at 17-20 (18 is the USB CD drive), network and other devices at 21-28.
constexpr UINT16 LAST_DISK_BBS_INDEX = 16;
constexpr UINT16 FIRST_USB_TAIL_BBS_INDEX = 17;
constexpr UINT16 LAST_USB_TAIL_BBS_INDEX = 20;
constexpr UINT16 USB_CD_BBS_INDEX = 18;
constexpr UINT16 FIRST_USB_BOOT_BBS_INDEX = 18;
constexpr UINT16 FIRST_LOW_BBS_INDEX = 1;
constexpr UINT16 LAST_LOW_BBS_INDEX = 8;
constexpr UINT16 FIRST_NETWORK_BBS_INDEX = 21;
constexpr UINT16 LAST_NETWORK_BBS_INDEX = 28;

// A BBS node (BBS_BBS_DEVICE_PATH): header, UINT16 device type, UINT16
// status flag, then the null-terminated single-byte description at byte 8.
constexpr UINTN BBS_NODE_STRING_OFFSET = offsetof(BBS_BBS_DEVICE_PATH, String);
static_assert(BBS_NODE_STRING_OFFSET == 8);

// The optional data of a legacy option: its BBS index, then whatever the
// option's writer kept after it.
#pragma pack(push, 1)
struct LEGACY_OPTION_DATA {
  UINT16 BbsIndex;
};
#pragma pack(pop)

// An entry the legacy BIOS would boot: a priority, or not yet prioritised.
inline BOOLEAN IsBbsEntryUsable(const BBS_TABLE &Entry) {
  return Entry.BootPriority < BBS_DO_NOT_BOOT_FROM || Entry.BootPriority == BBS_UNPRIORITIZED_ENTRY;
}

// TRUE for an entry whose path begins with a BBS node long enough to hold
// its device type and status flag.
BOOLEAN HasBbsNode(const BOOT_ENTRY *Entry);

// The BBS table index of a legacy option: TRUE, with *Index, when Entry has
// a BBS node and at least two bytes of optional data.
BOOLEAN GetLegacyBbsIndex(const BOOT_ENTRY *Entry, UINT16 *Index);
// Overwrites the index in the optional data (HasBbsIndex must hold).
VOID SetLegacyBbsIndex(BOOT_ENTRY *Entry, UINT16 Index);

// The BBS node's fields; the option must have one (HasBbsNode).
UINT16 GetBbsNodeDeviceType(const BOOT_ENTRY *Entry);
UINT16 GetBbsNodeStatusFlag(const BOOT_ENTRY *Entry);
VOID SetBbsNodeStatusFlag(BOOT_ENTRY *Entry, UINT16 StatusFlag);

// The legacy BIOS's BBS table.
struct BBS_INFO {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios;
  UINT16 Count;
  BBS_TABLE *Table;
};
// Locates the Legacy BIOS protocol and asks it for its BBS table; the
// status of the lookup or of GetBbsInfo. A null table counts no entries.
EFI_STATUS GetBbsTable(BBS_INFO *Info);

/** @file
  The ASF special-command boots: the network, hard-drive or CD/DVD devices
  of the platform's own boot lists, in their order.
**/
#include "remote/SpecialCommandBoot.h"

#include "bootexec/BootOption.h"
#include "bootmodel/BootOrder.h"
#include "bootmodel/OptionKinds.h"
#include "bootmodel/PlatformBootLists.h"
#include "bootmodel/PlatformBootOrderTable.h"
#include "paths/OptionBlockIo.h"
#include "platform/BbsNodes.h"
#include "platform/ConsoleLib.h"
#include "platform/KeyboardController.h"
#include "platform/protocols/BlockIo.h"

// BBS table indices of legacy hard disks and of the other legacy devices
// the hard-drive command may boot.
constexpr UINT16 FIRST_HARDDISK_BBS_INDEX = 1;
constexpr UINT16 LAST_HARDDISK_BBS_INDEX = 8;
constexpr UINT16 FIRST_OTHER_BBS_INDEX = 21;
constexpr UINT16 LAST_OTHER_BBS_INDEX = 28;

namespace {

// A private copy of a platform boot list: the boots made while walking it
// may reload the shared cache of the lists.
struct PLATFORM_LIST_COPY {
  PLATFORM_BOOT_ORDER_TABLE Table;
  UINTN Count;  // PlatformBootOrderEntryCount of the stored bytes
};

}  // namespace

// Reads a platform list into a private copy. FALSE when it cannot be read
// or its list is not enabled. Only the entries the stored bytes hold count
// (PlatformBootOrderEntryCount).
static BOOLEAN ReadEnabledPlatformList(const CHAR16 *Name, PLATFORM_LIST_COPY *Copy) {
  *Copy = {};
  PoolPtr<UINT8> Data;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariableToPool(Name, &gPlatformVendorGuid, reinterpret_cast<VOID **>(Data.Out()), &Size))) {
    return FALSE;
  }
  CopyMem(&Copy->Table, Data.Get(), Size < sizeof(Copy->Table) ? Size : sizeof(Copy->Table));
  Copy->Count = PlatformBootOrderEntryCount(Data.Get(), Size);
  return Copy->Table.ListEnabled != 0;
}

typedef BOOLEAN (*SPECIAL_BOOT_TEST)(const BOOT_ENTRY *Entry);

// Reads each option of the list in order and boots those the test picks.
// PressSpace presses Space before each boot, ClearFirst clears the screen.
static VOID BootListedOptions(const PLATFORM_LIST_COPY &List, SPECIAL_BOOT_TEST Picks, BOOLEAN ClearFirst,
                              BOOLEAN PressSpace) {
  for (UINTN Index = 0; Index < List.Count; Index++) {
    BOOT_ENTRY Entry = {};
    if (EFI_ERROR(ReadBootOptionByNumber(GetTableOptionNumber(&List.Table, Index), &Entry))) {
      continue;
    }
    if (Picks(&Entry)) {
      if (ClearFirst) {
        ClearScreen();
      }
      if (PressSpace) {
        PressSpaceKey();
      }
      BootOptionAndFreeExitData(&Entry);
    }
    FreeBootEntry(&Entry);
  }
}

static BOOLEAN IsUefiNetworkPick(const BOOT_ENTRY *Entry) { return IsNetworkOption(Entry); }

static BOOLEAN IsLegacyNetworkPick(const BOOT_ENTRY *Entry) {
  return PathStartsWithBbsType(Entry->DevicePath, BBS_TYPE_EMBEDDED_NETWORK);
}

// TRUE when the entry's Block I/O device reports RemovableMedia as wanted.
static BOOLEAN HasMediaKind(const BOOT_ENTRY *Entry, BOOLEAN Removable) {
  EFI_HANDLE Handle = FindBlockIoHandleOfEntry(Entry);
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (Handle == nullptr || EFI_ERROR(HandleProtocol(Handle, &BlockIo)) || BlockIo->Media == nullptr) {
    return FALSE;
  }
  return (BlockIo->Media->RemovableMedia != FALSE) == (Removable != FALSE);
}

static BOOLEAN IsUefiHardDrivePick(const BOOT_ENTRY *Entry) {
  return !IsUsbOption(Entry) && HasMediaKind(Entry, FALSE);
}

// Legacy hard disks (BBS indices 1..8 of type hard disk), and the devices
// at indices 21..28 that are not embedded network devices.
static BOOLEAN IsLegacyHardDrivePick(const BOOT_ENTRY *Entry) {
  if (IsUsbOption(Entry) || Entry->DevicePath == nullptr || Entry->OptionalData == nullptr ||
      Entry->OptionalDataLength < sizeof(UINT16)) {
    return FALSE;
  }
  UINT16 Code = ReadUnaligned16(Entry->OptionalData);
  if (Code >= FIRST_HARDDISK_BBS_INDEX && Code <= LAST_HARDDISK_BBS_INDEX) {
    return PathStartsWithBbsType(Entry->DevicePath, BBS_TYPE_HARDDRIVE);
  }
  return Code >= FIRST_OTHER_BBS_INDEX && Code <= LAST_OTHER_BBS_INDEX &&
         !PathStartsWithBbsType(Entry->DevicePath, BBS_TYPE_EMBEDDED_NETWORK);
}

static BOOLEAN IsUefiCdPick(const BOOT_ENTRY *Entry) { return HasMediaKind(Entry, TRUE); }

static BOOLEAN IsLegacyCdPick(const BOOT_ENTRY *Entry) {
  return PathStartsWithBbsType(Entry->DevicePath, BBS_TYPE_CDROM);
}

// The network and hard-drive boots need the platform lists; both load them
// afresh first.
static BOOLEAN ReloadPlatformBootLists() {
  LoadPlatformBootLists(TRUE);
  return LoadPlatformBootLists(FALSE);
}

static VOID BootFromPlatformLists(SPECIAL_BOOT_TEST UefiPick, SPECIAL_BOOT_TEST LegacyPick, BOOLEAN ClearFirst) {
  if (!ReloadPlatformBootLists()) {
    return;
  }
  PLATFORM_LIST_COPY List;
  if (ReadEnabledPlatformList(PLATFORM_UEFI_BOOT_ORDER_NAME, &List)) {
    BootListedOptions(List, UefiPick, ClearFirst, FALSE);
  }
  if (!LoadPlatformBootLists(FALSE)) {
    return;
  }
  if (ReadEnabledPlatformList(PLATFORM_LEGACY_BOOT_ORDER_NAME, &List)) {
    BootListedOptions(List, LegacyPick, ClearFirst, FALSE);
  }
}

VOID BootNetworkSpecial() { BootFromPlatformLists(IsUefiNetworkPick, IsLegacyNetworkPick, TRUE); }

VOID BootHardDriveSpecial() { BootFromPlatformLists(IsUefiHardDrivePick, IsLegacyHardDrivePick, FALSE); }

VOID BootCdSpecial() {
  PLATFORM_LIST_COPY List;
  if (ReadEnabledPlatformList(PLATFORM_UEFI_BOOT_ORDER_NAME, &List)) {
    BootListedOptions(List, IsUefiCdPick, FALSE, TRUE);
  }
  if (ReadEnabledPlatformList(PLATFORM_LEGACY_BOOT_ORDER_NAME, &List)) {
    BootListedOptions(List, IsLegacyCdPick, FALSE, TRUE);
  }
}

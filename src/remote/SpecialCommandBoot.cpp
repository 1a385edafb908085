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
  ZeroMem(Copy, sizeof(*Copy));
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

namespace {

// How a special command walks the two platform lists.
struct SPECIAL_BOOT {
  SPECIAL_BOOT_TEST Picks[2];  // the options it boots: of the UEFI list, of the legacy list
  BOOLEAN ReloadLists;         // load the platform lists afresh before each
  BOOLEAN ClearFirst;          // clear the screen before each boot
  BOOLEAN PressSpace;          // press Space before each boot
};

}  // namespace

// Reads each option of the list in order and boots those the test picks.
static VOID BootListedOptions(const PLATFORM_LIST_COPY &List, SPECIAL_BOOT_TEST Picks, const SPECIAL_BOOT &Boot) {
  for (UINTN Index = 0; Index < List.Count; Index++) {
    BOOT_ENTRY Entry;
    ZeroMem(&Entry, sizeof(Entry));
    if (EFI_ERROR(ReadBootOptionByNumber(GetTableOptionNumber(&List.Table, Index), &Entry))) {
      continue;
    }
    if (Picks(&Entry)) {
      if (Boot.ClearFirst) {
        ClearScreen();
      }
      if (Boot.PressSpace) {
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

// The UEFI list, then the legacy list. The network and hard-drive boots
// need the platform lists: they load them afresh first, and again before
// the legacy list.
static VOID BootFromPlatformLists(const SPECIAL_BOOT &Boot) {
  if (Boot.ReloadLists) {
    LoadPlatformBootLists(TRUE);
  }
  const CHAR16 *const Names[] = {PLATFORM_UEFI_BOOT_ORDER_NAME, PLATFORM_LEGACY_BOOT_ORDER_NAME};
  for (UINTN List = 0; List < 2; List++) {
    if (Boot.ReloadLists && !LoadPlatformBootLists(FALSE)) {
      return;
    }
    PLATFORM_LIST_COPY Copy;
    if (ReadEnabledPlatformList(Names[List], &Copy)) {
      BootListedOptions(Copy, Boot.Picks[List], Boot);
    }
  }
}

constexpr SPECIAL_BOOT NETWORK_BOOT = {
    .Picks = {IsUefiNetworkPick, IsLegacyNetworkPick}, .ReloadLists = TRUE, .ClearFirst = TRUE, .PressSpace = FALSE};
constexpr SPECIAL_BOOT HARD_DRIVE_BOOT = {.Picks = {IsUefiHardDrivePick, IsLegacyHardDrivePick},
                                          .ReloadLists = TRUE,
                                          .ClearFirst = FALSE,
                                          .PressSpace = FALSE};
constexpr SPECIAL_BOOT CD_BOOT = {
    .Picks = {IsUefiCdPick, IsLegacyCdPick}, .ReloadLists = FALSE, .ClearFirst = FALSE, .PressSpace = TRUE};

VOID BootNetworkSpecial() { BootFromPlatformLists(NETWORK_BOOT); }

VOID BootHardDriveSpecial() { BootFromPlatformLists(HARD_DRIVE_BOOT); }

VOID BootCdSpecial() { BootFromPlatformLists(CD_BOOT); }

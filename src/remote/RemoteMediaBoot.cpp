/** @file
  The remote-media boot and the ASF special-command boots.
**/
#include "remote/RemoteMediaBoot.h"

#include "bootexec/BootOption.h"
#include "bootmodel/BootOrder.h"
#include "bootmodel/OptionKinds.h"
#include "bootmodel/PlatformBootLists.h"
#include "bootmodel/PlatformBootOrderTable.h"
#include "core/DriverState.h"
#include "me/AsfBootOptions.h"
#include "paths/ShortFormExpansion.h"
#include "platform/BbsNodes.h"
#include "platform/KeyboardController.h"
#include "platform/PathNodes.h"
#include "platform/protocols/BlockIo.h"
#include "platform/protocols/LegacyBios.h"

// The description every boot option of the ME's redirected storage starts
// with.
inline constexpr const CHAR16 *REDIRECTED_MEDIA_PREFIX = u"Intel USBr";
constexpr UINTN REDIRECTED_MEDIA_PREFIX_LENGTH = 10;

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
  UINTN Count;  // entries whose option number was stored, at most 25
};

}  // namespace

static VOID ClearScreen() {
  if (gST->ConOut != nullptr) {
    gST->ConOut->ClearScreen(gST->ConOut);
  }
}

// Boots Entry and drops the exit data that the boot left in it.
static VOID BootAndForget(BOOT_ENTRY *Entry) {
  BootOption(Entry);
  FreePool(Entry->BootExitData);
  Entry->BootExitData = nullptr;
  Entry->BootExitDataSize = 0;
}

// ----- Remote media -----

// The device path of the first file-system volume whose path begins with
// Path (without its end node), as a new copy; null when there is none.
static EFI_DEVICE_PATH_PROTOCOL *FindVolumeUnder(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Length = PathLengthWithoutEnd(Path);
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count,
                                        Handles.Out()))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Volume = DevicePathFromHandle(Handles[Index]);
    if (Volume != nullptr && PathLengthWithoutEnd(Volume) >= Length && CompareMem(Volume, Path, Length) == 0) {
      return DuplicateDevicePath(Volume);
    }
  }
  return nullptr;
}

static BOOLEAN IsRedirectedMediaOption(const BOOT_ENTRY *Entry) {
  return IsUsbOption(Entry) && Entry->Description != nullptr &&
         StrnCmp(Entry->Description, REDIRECTED_MEDIA_PREFIX, REDIRECTED_MEDIA_PREFIX_LENGTH) == 0;
}

// A UEFI device matches at its first node; a legacy one only when it is a
// CD-ROM and legacy devices are wanted.
static BOOLEAN CandidateMatches(const EFI_DEVICE_PATH_PROTOCOL *Candidate, BOOLEAN UefiOnly) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Candidate; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) != BBS_DEVICE_PATH || DevicePathSubType(Node) != BBS_BBS_DP) {
      return TRUE;
    }
    if (!UefiOnly && IsBbsNodeOfType(Node, BBS_TYPE_CDROM)) {
      return TRUE;
    }
  }
  return FALSE;
}

INTN FindRedirectedMediaEntry(BOOT_ENTRY *Entries, UINTN Count, BOOLEAN UefiOnly) {
  for (UINTN Index = 0; Entries != nullptr && Index < Count; Index++) {
    const BOOT_ENTRY &Entry = Entries[Index];
    if (GetDevicePathSize(Entry.DevicePath) == 0) {
      continue;
    }
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Candidate(IsLegacyOption(&Entry) ? DuplicateDevicePath(Entry.DevicePath)
                                                                        : FindVolumeUnder(Entry.DevicePath));
    if (Candidate && IsRedirectedMediaOption(&Entry) && CandidateMatches(Candidate.Get(), UefiOnly)) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

// Boots the redirected medium: the UEFI candidate, then the candidate of
// the search that admits legacy CD-ROMs (which may be the same entry).
static EFI_STATUS BootRedirectedMedia(BOOLEAN LegacyBiosPresent) {
  UINTN Count = 0;
  BOOT_ENTRY *Entries = LoadBootOptions(&Count);
  if (Entries == nullptr) {
    return EFI_UNSUPPORTED;
  }
  INTN First = FindRedirectedMediaEntry(Entries, Count, TRUE);
  INTN Second = LegacyBiosPresent ? FindRedirectedMediaEntry(Entries, Count, FALSE) : -1;
  if (First == -1 && Second == -1) {
    FreeBootEntryArray(Entries, Count);
    return EFI_UNSUPPORTED;
  }
  ClearScreen();
  PressSpaceKey();
  if (First != -1) {
    BootAndForget(&Entries[First]);
  }
  if (Second != -1) {
    BootAndForget(&Entries[Second]);
  }
  FreeBootEntryArray(Entries, Count);
  return EFI_SUCCESS;
}

static EFI_STATUS BootSpecialCommand(UINT8 SpecialCommand) {
  ClearScreen();
  switch (SpecialCommand) {
    case ASF_SPECIAL_COMMAND_NETWORK_BOOT:
      BootNetworkSpecial();
      return EFI_SUCCESS;
    case ASF_SPECIAL_COMMAND_HARD_DRIVE_BOOT:
    case ASF_SPECIAL_COMMAND_HARD_DRIVE_BOOT_SAFE:
      BootHardDriveSpecial();
      return EFI_SUCCESS;
    case ASF_SPECIAL_COMMAND_CD_DVD_BOOT:
      BootCdSpecial();
      return EFI_SUCCESS;
    default:
      return EFI_UNSUPPORTED;
  }
}

EFI_STATUS BootRemoteMedia() {
  VOID *LegacyBios = nullptr;
  EFI_STATUS LegacyStatus = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, &LegacyBios);
  BOOLEAN LegacyBiosPresent = !EFI_ERROR(LegacyStatus) && LegacyBios != nullptr;
  const ASF_BOOT_OPTIONS *Asf = gDriverState.Me.AsfBootOptions;
  if (Asf == nullptr || Asf->SubCommand != ASF_BOOT_OPTIONS_PRESENT) {
    return EFI_NOT_FOUND;
  }
  // Asked once: the answer decides both the search and the boot.
  EFI_STATUS Status = IsRemoteMediaRequested() ? BootRedirectedMedia(LegacyBiosPresent)
                                               : BootSpecialCommand(Asf->SpecialCommand);
  return EFI_ERROR(Status) ? Status : LegacyStatus;
}

// ----- Special commands -----

// Reads a platform list into a private copy. FALSE when it cannot be read
// or its list is not enabled. Only entries whose option number lies within
// the stored bytes (and within the 25 slots) count.
static BOOLEAN ReadEnabledPlatformList(const CHAR16 *Name, PLATFORM_LIST_COPY *Copy) {
  *Copy = {};
  PoolPtr<UINT8> Data;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariableToPool(Name, &gPlatformVendorGuid, reinterpret_cast<VOID **>(Data.Out()), &Size))) {
    return FALSE;
  }
  CopyMem(&Copy->Table, Data.Get(), Size < sizeof(Copy->Table) ? Size : sizeof(Copy->Table));
  constexpr UINTN NumbersOffset = offsetof(PLATFORM_BOOT_ORDER_TABLE, OptionNumbers);
  UINTN Stored = Size > NumbersOffset ? (Size - NumbersOffset) / sizeof(UINT16) : 0;
  UINTN Count = Copy->Table.Count;
  Count = Count < PLATFORM_BOOT_ORDER_MAX_ENTRIES ? Count : PLATFORM_BOOT_ORDER_MAX_ENTRIES;
  Copy->Count = Count < Stored ? Count : Stored;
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
      BootAndForget(&Entry);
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

// ----- Block I/O of an option -----

static EFI_HANDLE LocateBlockIo(EFI_DEVICE_PATH_PROTOCOL *Path) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    return nullptr;
  }
  return Handle;
}

EFI_HANDLE FindBlockIoHandleOfEntry(const BOOT_ENTRY *Entry) {
  if (Entry == nullptr || GetDevicePathSize(Entry->DevicePath) == 0 ||
      PathStartsWith(Entry->DevicePath, BBS_DEVICE_PATH, BBS_BBS_DP)) {
    return nullptr;
  }
  EFI_HANDLE Handle = LocateBlockIo(Entry->DevicePath);
  if (Handle != nullptr || !PathStartsWith(Entry->DevicePath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
    return Handle;
  }
  EFI_DEVICE_PATH_PROTOCOL *Expanded = DuplicateDevicePath(Entry->DevicePath);
  if (Expanded == nullptr) {
    return nullptr;
  }
  ExpandShortHdPath(&Expanded);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Full(Expanded);
  return Full ? LocateBlockIo(Full.Get()) : nullptr;
}

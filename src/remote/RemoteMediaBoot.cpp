/** @file
  The remote-media boot: the storage the ME redirects from the remote
  console, or the special command the ASF record carries.
**/
#include "remote/RemoteMediaBoot.h"

#include "bootexec/BootOption.h"
#include "bootmodel/BootOrder.h"
#include "bootmodel/OptionKinds.h"
#include "core/DriverState.h"
#include "images/FileAccess.h"
#include "legacy/LegacyOption.h"
#include "me/AsfBootOptions.h"
#include "platform/BbsNodes.h"
#include "platform/ConsoleLib.h"
#include "platform/KeyboardController.h"
#include "platform/PathComparison.h"
#include "platform/PathNodes.h"
#include "platform/protocols/LegacyBios.h"
#include "remote/SpecialCommandBoot.h"

// The description every boot option of the ME's redirected storage starts
// with.
inline constexpr const CHAR16 *REDIRECTED_MEDIA_PREFIX = u"Intel USBr";
constexpr UINTN REDIRECTED_MEDIA_PREFIX_LENGTH = 10;

// The device path of the first file-system volume whose path begins with
// Path (without its end node), as a new copy; null when there is none.
static EFI_DEVICE_PATH_PROTOCOL *FindVolumeUnder(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  struct PREFIX {
    const EFI_DEVICE_PATH_PROTOCOL *Path;
    UINTN Length;
  } Prefix = {Path, PathLengthWithoutEnd(Path)};
  EFI_HANDLE Volume = FindFirstVolume(
      [](EFI_HANDLE Candidate, const VOID *Context) -> BOOLEAN {
        const PREFIX *Wanted = static_cast<const PREFIX *>(Context);
        return PathHasPrefix(DevicePathFromHandle(Candidate), Wanted->Path, Wanted->Length);
      },
      &Prefix);
  return Volume == nullptr ? nullptr : DuplicateDevicePath(DevicePathFromHandle(Volume));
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
    BootOptionAndFreeExitData(&Entries[First]);
  }
  if (Second != -1) {
    BootOptionAndFreeExitData(&Entries[Second]);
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
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  EFI_STATUS LegacyStatus = LocateProtocol(&LegacyBios);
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

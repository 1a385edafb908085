/** @file
  The management engine's hard-drive boot in real firmware. When the
  machine has a second disk marked for it (a FAT volume holding \REMOTE.TAG
  and the payload application as \EFI\BOOT\BOOTX64.EFI), this group stores
  a boot option for that disk's whole-disk path with the platform's lists
  through the real variable services, makes the ASF record ask for a
  hard-drive boot (special command 2), and calls slot 11 of the
  manageability protocol: the driver must boot the payload from the disk.
**/
#include "../payload/RemoteBootPayload.h"
#include "CheckGroups.h"
#include "SharedSteps.h"
#include "Report.h"
#include "core/DriverGuids.h"
#include "core/ManageabilityProtocol.h"
#include "me/MeInterfaces.h"

namespace {

// An option number well away from those OVMF gives its own options.
constexpr UINT16 kOptionNumber = 0x0ABC;
constexpr UINT32 kNvAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr CHAR16 kDescription[] = u"Remote boot disk";
constexpr UINTN kPlatformListSize = 104;

// Boot#### as a boot manager writes it: attributes, path length,
// description, path, and the option number as optional data.
EFI_STATUS WriteOption(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN PathSize = GetDevicePathSize(Path);
  UINTN Size = 6 + sizeof(kDescription) + PathSize + sizeof(kOptionNumber);
  PoolPtr<UINT8> Image(static_cast<UINT8 *>(AllocateZeroPool(Size)));
  if (!Image) {
    return EFI_OUT_OF_RESOURCES;
  }
  WriteUnaligned32(Image.Get(), 0x00000001);  // LOAD_OPTION_ACTIVE, boot category
  WriteUnaligned16(Image.Get() + 4, static_cast<UINT16>(PathSize));
  CopyMem(Image.Get() + 6, kDescription, sizeof(kDescription));
  CopyMem(Image.Get() + 6 + sizeof(kDescription), Path, PathSize);
  WriteUnaligned16(Image.Get() + 6 + sizeof(kDescription) + PathSize, kOptionNumber);
  CHAR16 Name[16];
  UnicodeSPrint(Name, sizeof(Name), u"Boot%04x", kOptionNumber);
  return gRT->SetVariable(Name, &gEfiGlobalVariableGuid, kNvAttributes, Size, Image.Get());
}

// BootOrder with the option appended.
EFI_STATUS AppendToBootOrder() {
  UINT16 Order[64] = {};
  UINTN Size = sizeof(Order) - sizeof(UINT16);
  if (EFI_ERROR(gRT->GetVariable(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &Size, Order))) {
    Size = 0;
  }
  Order[Size / sizeof(UINT16)] = kOptionNumber;
  return gRT->SetVariable(u"BootOrder", &gEfiGlobalVariableGuid, kNvAttributes, Size + sizeof(UINT16), Order);
}

// The platform's lists: UEFI booting enabled with the option listed and
// enabled, legacy booting off, removable media and USB allowed.
BOOLEAN WritePlatformLists() {
  UINT8 Uefi[kPlatformListSize] = {};
  Uefi[0] = 1;                 // Count
  Uefi[2] = 1;                 // Order: entry 1 first
  WriteUnaligned16(&Uefi[27], kOptionNumber);
  Uefi[77] = 1;                // ListEnabled
  Uefi[79] = 1;                // EntryEnabled[0]
  UINT8 Legacy[kPlatformListSize] = {};
  UINT8 Options[6] = {0, 0, 0, 0, 1, 1};
  return CheckStatus("remote.qv-uefi-boot-order",
                     gRT->SetVariable(u"QV_UefiBootOrder", &gPlatformVendorGuid, kNvAttributes, sizeof(Uefi), Uefi)) &&
         CheckStatus("remote.qv-legacy-boot-order", gRT->SetVariable(u"QV_LegacyBootOrder", &gPlatformVendorGuid,
                                                                      kNvAttributes, sizeof(Legacy), Legacy)) &&
         CheckStatus("remote.qv-boot-options", gRT->SetVariable(u"QV_BootOptions", &gPlatformVendorGuid,
                                                                 kNvAttributes, sizeof(Options), Options));
}

VOID CheckWhatThePayloadSaw() {
  UINT16 Seen = 0xFFFF;
  UINTN Size = sizeof(Seen);
  EFI_STATUS Status = gRT->GetVariable(REMOTE_BOOT_PAYLOAD_VARIABLE, &gRemoteBootPayloadGuid, nullptr, &Size, &Seen);
  if (!CheckStatus("remote.payload-ran", Status)) {
    return;
  }
  CheckValue("remote.payload-boot-current", Seen, kOptionNumber);
  UINT16 Current = 0;
  Size = sizeof(Current);
  CheckStatus("remote.boot-current-deleted",
              gRT->GetVariable(u"BootCurrent", &gEfiGlobalVariableGuid, nullptr, &Size, &Current), EFI_NOT_FOUND);
}

}  // namespace

// The volume of the second disk, or null when this machine has none.
EFI_HANDLE FindPayloadVolume(EFI_HANDLE OwnVolume) {
  ConnectEverything();
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count,
                                        Handles.Out()))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Handles[Index] != OwnVolume && VolumeHolds(Handles[Index], u"\\REMOTE.TAG")) {
      return Handles[Index];
    }
  }
  return nullptr;
}

VOID RunRemoteBootChecks(BOOT_MANAGER_CONTEXT &Context) {
  EFI_HANDLE Volume = FindPayloadVolume(Context.VolumeHandle);
  if (Volume == nullptr) {
    PrintLine(u"INFO remote: no payload disk on this machine");
    return;
  }
  EFI_DEVICE_PATH_PROTOCOL *DiskPath = DevicePathFromHandle(Volume);
  if (!Check("remote.payload-disk", DiskPath != nullptr, u"the payload volume has no device path")) {
    return;
  }
  if (!CheckStatus("remote.boot-option", WriteOption(DiskPath)) ||
      !CheckStatus("remote.boot-order", AppendToBootOrder()) || !WritePlatformLists()) {
    return;
  }
  ASF_BOOT_OPTIONS *Record = AsfRecord();
  if (!Check("remote.asf-record", Record != nullptr, u"no ASF record to ask for the boot")) {
    return;
  }
  Record->SpecialCommand = ASF_SPECIAL_COMMAND_HARD_DRIVE_BOOT;
  MANAGEABILITY_PROTOCOL *Mgmt = nullptr;
  if (!CheckStatus("remote.protocol", HandleProtocol(Context.DriverHandle, &Mgmt))) {
    return;
  }
  PrintLine(u"INFO remote: slot 11, hard-drive boot of Boot%04x", kOptionNumber);
  // OVMF has no Legacy BIOS: slot 11 answers with that lookup's status
  // once the boots it made have returned.
  CheckStatus("remote.slot11-status", Mgmt->BootRemoteMedia(), EFI_NOT_FOUND);
  Record->SpecialCommand = 0;
  CheckWhatThePayloadSaw();
}

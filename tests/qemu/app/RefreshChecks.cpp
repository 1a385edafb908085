/** @file
  The boot option refresh in real firmware. Before the driver loads, this
  group installs the refresh enable marker as the platform does; once the
  driver has started, it calls the refresh hook the driver stored in the
  hook record (the ME stand-in asks for boot options, so the hook refreshes)
  and reads OVMF's real variable store: every whole block device must have
  one Boot#### made by the driver (its trailer, the automatic option's GUID,
  the device class, the device's path, its number in BootOrder), and a
  second call must add nothing. OVMF's own options are listed before and
  after, so the log shows what the refresh did with them.
**/
#include "CheckGroups.h"
#include "Report.h"
#include "SharedSteps.h"
#include "StoredOptions.h"
#include "core/PlatformBootHooks.h"
#include "core/ManageabilityProtocol.h"
#include "me/MeInterfaces.h"
#include "platform/protocols/BlockIo.h"

namespace {

constexpr UINT8 kEnumeratedGuid[16] = {0x4E, 0xAC, 0x08, 0x81, 0x11, 0x9F, 0x59, 0x4D,
                                       0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2};
constexpr UINTN kMaxOptions = 64;

BOOLEAN IsDriverMade(const OPTION &Option) {
  return Option.HasTrailer && Option.OptionalSize == 16 && CompareMem(Option.OptionalData, kEnumeratedGuid, 16) == 0;
}

// The numbers of every Boot#### variable in the store.
UINTN StoredOptionNumbers(UINT16 *Numbers, UINTN Max) {
  CHAR16 Name[128] = {0};
  EFI_GUID Guid = {};
  UINTN Count = 0;
  for (;;) {
    UINTN Size = sizeof(Name);
    if (EFI_ERROR(gRT->GetNextVariableName(&Size, Name, &Guid))) {
      return Count;
    }
    if (!CompareGuid(&Guid, &gEfiGlobalVariableGuid) || StrLen(Name) != 8 || StrnCmp(Name, u"Boot", 4) != 0) {
      continue;
    }
    UINT16 Number = 0;
    BOOLEAN Hex = TRUE;
    for (UINTN Index = 4; Index < 8; Index++) {
      CHAR16 C = Name[Index];
      UINT16 Digit = C >= '0' && C <= '9' ? C - '0' : C >= 'A' && C <= 'F' ? C - 'A' + 10 : 0xFF;
      Hex = Hex && Digit != 0xFF;
      Number = static_cast<UINT16>(Number * 16 + (Digit & 0xF));
    }
    if (Hex && Count < Max) {
      Numbers[Count++] = Number;
    }
  }
}

VOID ListOptions(const CHAR16 *When) {
  UINT16 Numbers[kMaxOptions];
  UINTN Count = StoredOptionNumbers(Numbers, kMaxOptions);
  ORDER Order;
  ReadBootOrder(&Order);
  for (UINTN Index = 0; Index < Count; Index++) {
    OPTION Option = {};
    if (!ReadOption(Numbers[Index], &Option)) {
      continue;
    }
    PrintLine(u"INFO %s: Boot%04x %a attr %x data %u trailer %a flags %x \"%s\"", When, Option.Number,
              Listed(Order, Option.Number) ? "listed" : "unlisted", Option.Attributes, Option.OptionalSize,
              Option.HasTrailer ? "yes" : "no", Option.Flags, Option.Description);
  }
}

// The driver's option for the block device at Handle, among its own.
BOOLEAN FindOptionOfDevice(EFI_HANDLE Handle, const ORDER &Order, OPTION *Found, UINTN *Matches) {
  const EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
  UINTN Size = GetDevicePathSize(Path);
  *Matches = 0;
  for (UINTN Index = 0; Index < Order.Count; Index++) {
    OPTION Option = {};
    if (!ReadOption(Order.Numbers[Index], &Option) || !IsDriverMade(Option) || Option.PathSize != Size ||
        CompareMem(Option.Path, Path, Size) != 0) {
      continue;
    }
    if ((*Matches)++ == 0) {
      *Found = static_cast<OPTION &&>(Option);
    }
  }
  return *Matches != 0;
}

VOID CheckOptionPerDisk() {
  ORDER Order;
  ReadBootOrder(&Order);
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, Handles.Out());
  UINTN Disks = 0, Covered = 0, ClassesRight = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    if (EFI_ERROR(HandleProtocol(Handles[Index], &BlockIo)) || BlockIo->Media->LogicalPartition) {
      continue;
    }
    Disks++;
    OPTION Option = {};
    UINTN Matches = 0;
    if (!FindOptionOfDevice(Handles[Index], Order, &Option, &Matches) || Matches != 1) {
      PrintLine(u"INFO disk %u: %u options of the driver", Disks, Matches);
      continue;
    }
    Covered++;
    UINT32 Class = BlockIo->Media->RemovableMedia ? 0x008 : 0x010;
    ClassesRight += (Option.Flags & 0x7F8) == Class && Option.Attributes == 1;
    PrintLine(u"INFO disk %u: Boot%04x \"%s\" flags %x", Disks, Option.Number, Option.Description, Option.Flags);
  }
  PrintLine(u"INFO %u whole block devices", Disks);
  Check("refresh.option-per-disk", Disks >= 3 && Covered == Disks, u"%u of %u disks have one option", Covered, Disks);
  Check("refresh.class-and-attributes", ClassesRight == Covered, u"%u of %u right", ClassesRight, Covered);
}

// The scenario asks for the refresh by putting this file next to the driver:
// the refresh rewrites the boot options, which the other scenarios leave be.
BOOLEAN RefreshRequested(EFI_HANDLE Volume) { return Volume != nullptr && VolumeHolds(Volume, u"\\refresh.on"); }

}  // namespace

EFI_STATUS CallRefreshHook() {
  PLATFORM_BOOT_HOOKS *Record = nullptr;
  if (EFI_ERROR(LocateProtocol(&Record)) || Record->BootOptionRefreshHook == nullptr) {
    return EFI_NOT_FOUND;
  }
  return reinterpret_cast<EFI_STATUS(EFIAPI *)()>(Record->BootOptionRefreshHook)();
}

VOID InstallRefreshStandIns(BOOT_MANAGER_CONTEXT &) {
  // The platform enables the refresh by installing its marker.
  EFI_HANDLE Handle = nullptr;
  CheckStatus("refresh.stand-in-marker", InstallProtocol(&Handle, gFullBootPathMarkerGuid, nullptr));
}

VOID RunRefreshChecks(BOOT_MANAGER_CONTEXT &Context) {
  if (!RefreshRequested(Context.VolumeHandle)) {
    return;
  }
  MANAGEABILITY_PROTOCOL *Manageability = nullptr;
  if (EFI_ERROR(LocateProtocol(&Manageability)) || Manageability->BootRemoteMedia == nullptr) {
    // The hook ends in the remote-media boot of slot 11.
    PrintLine(u"INFO refresh: the driver has no remote-media boot yet; the hook is not called");
    return;
  }
  // OVMF connected only the boot disk; a boot manager connects every
  // controller before it has the boot options refreshed.
  ConnectEverything();
  ListOptions(u"before");
  PrintLine(u"INFO refresh hook: %r", CallRefreshHook());
  ListOptions(u"after");
  CheckOptionPerDisk();

  ORDER Before;
  ReadBootOrder(&Before);
  UINT16 Numbers[kMaxOptions];
  UINTN Stored = StoredOptionNumbers(Numbers, kMaxOptions);
  PrintLine(u"INFO second refresh hook: %r", CallRefreshHook());
  ORDER After;
  ReadBootOrder(&After);
  Check("refresh.second-call-adds-nothing",
        Before.Count == After.Count && CompareMem(Before.Numbers.Get(), After.Numbers.Get(), Before.Count * 2) == 0 &&
            StoredOptionNumbers(Numbers, kMaxOptions) == Stored,
        u"BootOrder %u -> %u entries", Before.Count, After.Count);
}

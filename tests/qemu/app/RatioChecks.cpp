/** @file
  What the driver's work costs in real firmware, as ratios of time-stamp
  counter readings taken side by side in one run (a ratio, not a time: the
  machines that run this are noisy and QEMU may emulate the processor):

    boot     the driver's ME-requested hard-drive boot of the payload
             (slot 11, the option the remote group stored) against a bare
             LoadImage + StartImage of the same file by this application;
    refresh  the refresh hook with nothing changed against one enumeration
             of the same Block I/O handles by this application, each whole
             device's Disk Info identify data and USB strings read once.

  Each side runs several times, alternating, and the fastest run of each
  counts, which leaves out the first run's cold caches. The group runs when
  the boot volume holds \ratios.on and the remote group found its payload
  disk; it prints one "RATIO" line per ratio.
**/
#include "../payload/RemoteBootPayload.h"
#include "CheckGroups.h"
#include "Report.h"
#include "SharedSteps.h"
#include "core/ManageabilityProtocol.h"
#include "platform/protocols/BlockIo.h"
#include "platform/protocols/DiskInfo.h"
#include "platform/protocols/UsbIo.h"

namespace {

constexpr UINTN kRuns = 5;
constexpr CHAR16 kPayloadFile[] = u"\\EFI\\BOOT\\BOOTX64.EFI";
constexpr UINT16 kEnglish = 0x0409;

UINT64 Ticks() { return __builtin_ia32_rdtsc(); }

// The fastest of the runs of one side of a ratio.
struct FASTEST {
  UINT64 Ticks = ~static_cast<UINT64>(0);
  BOOLEAN AllSucceeded = TRUE;
  VOID Add(UINT64 Start, UINT64 End, BOOLEAN Succeeded) {
    Ticks = End - Start < Ticks ? End - Start : Ticks;
    AllSucceeded = AllSucceeded && Succeeded;
  }
};

// "1.23x": the ratio in hundredths, printed with two decimals.
VOID PrintRatio(const CHAR8 *Name, const CHAR8 *What, const FASTEST &Driver, const FASTEST &Bare, UINTN GoalHundredths) {
  const UINT64 Hundredths = Bare.Ticks == 0 ? 0 : (Driver.Ticks * 100 + Bare.Ticks / 2) / Bare.Ticks;
  PrintLine(u"RATIO %a: %lu.%02lux %a (goal %u.%02ux; %lu against %lu ticks)", Name, Hundredths / 100,
            Hundredths % 100, What, GoalHundredths / 100, GoalHundredths % 100, Driver.Ticks, Bare.Ticks);
}

// ---------------------------------------------------------------------------
// The boot.
// ---------------------------------------------------------------------------

// Whether the payload ran since the last call: it leaves a variable.
BOOLEAN PayloadRan() {
  UINT16 Seen = 0;
  UINTN Size = sizeof(Seen);
  BOOLEAN Ran = !EFI_ERROR(gRT->GetVariable(REMOTE_BOOT_PAYLOAD_VARIABLE, &gRemoteBootPayloadGuid, nullptr, &Size, &Seen));
  gRT->SetVariable(REMOTE_BOOT_PAYLOAD_VARIABLE, &gRemoteBootPayloadGuid, 0, 0, nullptr);
  return Ran;
}

BOOLEAN BareBoot(EFI_HANDLE ImageHandle, EFI_DEVICE_PATH_PROTOCOL *File) {
  EFI_HANDLE Image = nullptr;
  if (EFI_ERROR(gBS->LoadImage(FALSE, ImageHandle, File, nullptr, 0, &Image))) {
    return FALSE;
  }
  return !EFI_ERROR(gBS->StartImage(Image, nullptr, nullptr)) && PayloadRan();
}

BOOLEAN DriverBoot(MANAGEABILITY_PROTOCOL *Mgmt, ASF_BOOT_OPTIONS *Record) {
  Record->SpecialCommand = ASF_SPECIAL_COMMAND_HARD_DRIVE_BOOT;
  Mgmt->BootRemoteMedia();  // answers once the payload has returned
  Record->SpecialCommand = 0;
  return PayloadRan();
}

VOID MeasureBoot(BOOT_MANAGER_CONTEXT &Context, EFI_HANDLE Volume, MANAGEABILITY_PROTOCOL *Mgmt) {
  ASF_BOOT_OPTIONS *Record = AsfRecord();
  DevicePathPtr File(FileDevicePath(Volume, kPayloadFile));
  if (!Check("ratios.boot-setup", Record != nullptr && File, u"no ASF record or payload path")) {
    return;
  }
  PayloadRan();  // forget the remote group's run
  FASTEST Driver, Bare;
  for (UINTN Run = 0; Run < kRuns; Run++) {
    UINT64 Start = Ticks();
    BOOLEAN Booted = BareBoot(Context.ImageHandle, File.Get());
    Bare.Add(Start, Ticks(), Booted);
    Start = Ticks();
    Booted = DriverBoot(Mgmt, Record);
    Driver.Add(Start, Ticks(), Booted);
  }
  if (Check("ratios.boot-ran", Driver.AllSucceeded && Bare.AllSucceeded, u"the payload did not run every time")) {
    PrintRatio("boot", "the ME-requested boot of the payload against LoadImage + StartImage", Driver, Bare, 150);
  }
}

// ---------------------------------------------------------------------------
// The refresh.
// ---------------------------------------------------------------------------

// What any enumeration of the boot devices must read of one whole device:
// its path, its Disk Info identify data, its USB strings.
VOID ReadDeviceOnce(EFI_HANDLE Handle) {
  DevicePathFromHandle(Handle);
  EFI_DISK_INFO_PROTOCOL *DiskInfo = nullptr;
  if (!EFI_ERROR(HandleProtocol(Handle, &DiskInfo))) {
    UINT8 Identify[512];
    UINT32 Size = sizeof(Identify);
    DiskInfo->Identify(DiskInfo, Identify, &Size);
  }
  EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
  EFI_USB_DEVICE_DESCRIPTOR Device = {};
  if (EFI_ERROR(HandleProtocol(Handle, &UsbIo)) || EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return;
  }
  const UINT8 Strings[] = {Device.StrManufacturer, Device.StrProduct, Device.StrSerialNumber};
  for (UINT8 Index : Strings) {
    CHAR16 *Text = nullptr;
    if (!EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, kEnglish, Index, &Text))) {
      FreePool(Text);
    }
  }
}

BOOLEAN EnumerateOnce() {
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, Handles.Out()))) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    if (!EFI_ERROR(HandleProtocol(Handles[Index], &BlockIo)) && !BlockIo->Media->LogicalPartition) {
      ReadDeviceOnce(Handles[Index]);
    }
  }
  return TRUE;
}

// The hook ends in slot 11, which clears the screen and finds no special
// command to carry out here. The refresh is the hook's time less that of
// slot 11 called alone in the same state.
VOID MeasureRefresh(MANAGEABILITY_PROTOCOL *Mgmt) {
  // The first refresh makes the options; the ones measured change nothing.
  PrintLine(u"INFO ratios: first refresh hook: %r", CallRefreshHook());
  FASTEST Hook, Slot11, Bare;
  for (UINTN Run = 0; Run < kRuns; Run++) {
    UINT64 Start = Ticks();
    BOOLEAN Enumerated = EnumerateOnce();
    Bare.Add(Start, Ticks(), Enumerated);
    Start = Ticks();
    CallRefreshHook();
    Hook.Add(Start, Ticks(), TRUE);
    Start = Ticks();
    Mgmt->BootRemoteMedia();
    Slot11.Add(Start, Ticks(), TRUE);
  }
  FASTEST Refresh;
  Refresh.Add(0, Hook.Ticks > Slot11.Ticks ? Hook.Ticks - Slot11.Ticks : 0, TRUE);
  PrintLine(u"INFO ratios: refresh hook %lu ticks, of them slot 11 %lu", Hook.Ticks, Slot11.Ticks);
  if (Check("ratios.refresh-ran", Bare.AllSucceeded, u"the enumeration found no Block I/O handles")) {
    PrintRatio("refresh", "an unchanged refresh against one enumeration of the Block I/O devices", Refresh, Bare, 200);
  }
}

// What the boot flow's screen clearing costs on this console, for reading
// the boot ratio: the ME-requested boot clears the screen before and after.
VOID MeasureClearScreen() {
  FASTEST Clear;
  for (UINTN Run = 0; Run < kRuns; Run++) {
    UINT64 Start = Ticks();
    gST->ConOut->ClearScreen(gST->ConOut);
    Clear.Add(Start, Ticks(), TRUE);
  }
  PrintLine(u"INFO ratios: one ClearScreen %lu ticks", Clear.Ticks);
}

}  // namespace

VOID RunRatioChecks(BOOT_MANAGER_CONTEXT &Context) {
  if (Context.VolumeHandle == nullptr || !VolumeHolds(Context.VolumeHandle, u"\\ratios.on")) {
    return;
  }
  EFI_HANDLE Volume = FindPayloadVolume(Context.VolumeHandle);
  MANAGEABILITY_PROTOCOL *Mgmt = nullptr;
  if (!Check("ratios.payload-disk", Volume != nullptr, u"no payload disk") ||
      !CheckStatus("ratios.protocol", HandleProtocol(Context.DriverHandle, &Mgmt))) {
    return;
  }
  MeasureBoot(Context, Volume, Mgmt);
  MeasureClearScreen();
  MeasureRefresh(Mgmt);
}

/** @file
  The pre-boot authentication launch and the recovery boot in real
  firmware. On a machine with a GPT recovery disk (its FAT volume holds
  \RECOVERY.TAG and the payload as a boot manager), this group plays the
  pre-boot authentication vendor: before the driver loads it arms the
  launch (FilterBootOrder) and installs a launcher whose application asks
  for recovery (result 0xFF01) and a data protocol handing over a block.
  The remote group's hard-drive boot then boots a disk option; its boot
  launches the application first, and the driver must boot the payload
  from the recovery volume (the scenario reads the payload's lines). The
  checks here look at what the launcher was given and what the driver
  recorded. On a machine whose second disk holds \PBAERROR.TAG instead, the
  application reports an error (0xFF0F) and a message dialog of ours
  records the lines the driver shows: the driver's pre-boot string list
  must have gone into the firmware's HII database beside the hotkey list.
**/
#include "CheckGroups.h"
#include "Report.h"
#include "StandInLookups.h"
#include "core/DriverGuids.h"

namespace {

// AD3DD830-54C9-4335-BE28-CDCA33618713: FilterBootOrder, FilterBootOrderSupport.
constexpr EFI_GUID kFilterGuid = {0xAD3DD830, 0x54C9, 0x4335, {0xBE, 0x28, 0xCD, 0xCA, 0x33, 0x61, 0x87, 0x13}};
// FEA2BC49-33D1-4D3C-9B22-8B0D4A79819B and DC6FB3A7-45C9-6444-FCDE-379C56AD387B.
constexpr EFI_GUID kLaunchGuid = {0xFEA2BC49, 0x33D1, 0x4D3C, {0x9B, 0x22, 0x8B, 0x0D, 0x4A, 0x79, 0x81, 0x9B}};
constexpr EFI_GUID kDataGuid = {0xDC6FB3A7, 0x45C9, 0x6444, {0xFC, 0xDE, 0x37, 0x9C, 0x56, 0xAD, 0x38, 0x7B}};
constexpr UINTN kBlockSize = 24;
constexpr EFI_STATUS kRecoveryRequest = 0xFF01;
constexpr EFI_STATUS kErrorReported = 0xFF0F;
// 496D558C-B5B4-44E5-83DE-47CAC8F0CD2D
constexpr EFI_GUID kDialogGuid = {0x496D558C, 0xB5B4, 0x44E5, {0x83, 0xDE, 0x47, 0xCA, 0xC8, 0xF0, 0xCD, 0x2D}};
constexpr const CHAR16 *kFirstErrorLine = u"An error was reported by the preboot authentication application.";

// What the vendor's drivers saw.
struct VENDOR_RECORD {
  UINTN Launches;
  BOOLEAN PathRight;
  BOOLEAN DataRight;
  EFI_TPL Tpl;
  VOID *Block;
  EFI_STATUS Result;
  // The dialog: calls, lines, the first line as shown, the one key.
  UINTN Dialogs;
  UINTN Lines;
  BOOLEAN FirstLineRight;
  BOOLEAN EnterOnly;
};
constinit VENDOR_RECORD gVendor = {};

// Slot 0 of the message dialog: notes what it was asked to show and, the
// user pressing Enter at once, returns.
EFI_STATUS EFIAPI ShowDialog(const CHAR16 *, CHAR16 **Lines, UINTN LineCount, EFI_INPUT_KEY *Keys, UINTN KeyCount,
                             BOOLEAN, UINT64, UINT64 *, BOOLEAN) {
  gVendor.Dialogs++;
  gVendor.Lines = LineCount;
  gVendor.FirstLineRight = Lines != nullptr && LineCount > 0 && Lines[0] != nullptr &&
                           StrCmp(Lines[0], kFirstErrorLine) == 0;
  gVendor.EnterOnly = KeyCount == 1 && Keys != nullptr && Keys[0].ScanCode == 0 && Keys[0].UnicodeChar == 0x000D;
  return EFI_SUCCESS;
}
constinit VOID *gDialogTable[1] = {};

// Slot 0 of the launcher: the application ran and asks for recovery.
EFI_STATUS EFIAPI Launch(const CHAR16 *Path, VOID *Data, UINT32 Size) {
  gVendor.Launches++;
  gVendor.PathRight = Path != nullptr && StrCmp(Path, u"EFI\\Winmagic\\wmsinit64.efi") == 0;
  gVendor.DataRight = Data == gVendor.Block && Size == kBlockSize;
  gVendor.Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(gVendor.Tpl);
  return gVendor.Result;
}

// Slot 6 of the data protocol: a pool block the caller owns from now on.
EFI_STATUS EFIAPI GetData(VOID **Buffer, UINTN *Size) {
  gVendor.Block = AllocatePool(kBlockSize);
  if (gVendor.Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SetMem(gVendor.Block, kBlockSize, 0x5A);
  *Buffer = gVendor.Block;
  *Size = kBlockSize;
  return EFI_SUCCESS;
}

constinit VOID *gLaunchTable[1] = {};
constinit VOID *gDataTable[7] = {};

// TRUE when some volume, once every controller is connected, holds Tag.
BOOLEAN MachineHasVolumeWith(const CHAR16 *Tag) {
  ConnectEverything();
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count,
                                        Handles.Out()))) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (VolumeHolds(Handles[Index], Tag)) {
      return TRUE;
    }
  }
  return FALSE;
}

constinit BOOLEAN gArmed = FALSE;

}  // namespace

VOID InstallRecoveryStandIns(BOOT_MANAGER_CONTEXT &) {
  if (MachineHasVolumeWith(u"\\RECOVERY.TAG")) {
    gVendor.Result = kRecoveryRequest;
  } else if (MachineHasVolumeWith(u"\\PBAERROR.TAG")) {
    gVendor.Result = kErrorReported;
    gDialogTable[0] = reinterpret_cast<VOID *>(&ShowDialog);
    EFI_HANDLE Dialog = nullptr;
    if (!CheckStatus("recovery.dialog-protocol",
                     gBS->InstallProtocolInterface(&Dialog, &kDialogGuid, EFI_NATIVE_INTERFACE, gDialogTable))) {
      return;
    }
  } else {
    return;
  }
  UINT8 Armed = 1;
  if (!CheckStatus("recovery.filter-armed",
                   gRT->SetVariable(u"FilterBootOrder", &kFilterGuid,
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 1, &Armed))) {
    return;
  }
  gLaunchTable[0] = reinterpret_cast<VOID *>(&Launch);
  gDataTable[6] = reinterpret_cast<VOID *>(&GetData);
  EFI_HANDLE Launcher = nullptr, Data = nullptr;
  gArmed = CheckStatus("recovery.vendor-protocols",
                       gBS->InstallProtocolInterface(&Launcher, &kLaunchGuid, EFI_NATIVE_INTERFACE, gLaunchTable)) &&
           CheckStatus("recovery.vendor-data",
                       gBS->InstallProtocolInterface(&Data, &kDataGuid, EFI_NATIVE_INTERFACE, gDataTable));
}

VOID RunRecoveryChecks(BOOT_MANAGER_CONTEXT &) {
  if (!gArmed) {
    PrintLine(u"INFO recovery: no recovery disk on this machine");
    return;
  }
  // The remote group's hard-drive boot has run by now.
  Check("recovery.launched-once", gVendor.Launches == 1, u"launched %u times", static_cast<UINT32>(gVendor.Launches));
  Check("recovery.launch-path", gVendor.PathRight, u"not the vendor's application path");
  Check("recovery.launch-data", gVendor.DataRight, u"not the data block handed out");
  CheckValue("recovery.launch-tpl", static_cast<UINT32>(gVendor.Tpl), static_cast<UINT32>(TPL_APPLICATION));
  UINT8 Support = 0;
  UINTN Size = sizeof(Support);
  if (CheckStatus("recovery.filter-support", gRT->GetVariable(u"FilterBootOrderSupport", &kFilterGuid, nullptr,
                                                              &Size, &Support))) {
    CheckValue("recovery.filter-support-value", static_cast<UINT32>(Support), 1u);
  }
  if (gVendor.Result == kErrorReported) {
    CheckValue("recovery.dialog-shown", gVendor.Dialogs, 1);
    CheckValue("recovery.dialog-lines", gVendor.Lines, 4);
    Check("recovery.dialog-first-line", gVendor.FirstLineRight, u"not the error line of the pre-boot list");
    Check("recovery.dialog-enter", gVendor.EnterOnly, u"Enter is not the one key");
    return;
  }
  UINT64 Handle = 0;
  Size = sizeof(Handle);
  CheckStatus("recovery.gpt-handle",
              gRT->GetVariable(u"Gpt_OS_Recovery_Handle", &gPlatformVendorGuid, nullptr, &Size, &Handle));
}

/** @file
  The boot of one option, step by step.
**/
#include "bootexec/BootOption.h"

#include "bootmodel/BootOrder.h"
#include "bootmodel/OptionKinds.h"
#include "bootmodel/PlatformBootLists.h"
#include "bootsteps/BootPeerProtocols.h"
#include "bootsteps/BootSetting.h"
#include "bootsteps/BootStatusCode.h"
#include "bootsteps/MemoryTypeInformation.h"
#include "bootsteps/SecureBootFailure.h"
#include "classify/EncryptedDisk.h"
#include "core/DriverState.h"
#include "core/PlatformPcd.h"
#include "images/BootImage.h"
#include "me/MeStatus.h"
#include "paths/UsbHostControllers.h"
#include "platform/BbsNodes.h"
#include "platform/ConsoleLib.h"
#include "platform/protocols/FirmwareVolume2.h"

// 20AB3EB1-3C8F-4A4C-B87E-372426066D97: "FactoryConfigFlags".
constexpr EFI_GUID gFactoryConfigFlagsGuid = {
    0x20AB3EB1, 0x3C8F, 0x4A4C, {0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97}};
// The byte that arms the boot-setting change for encrypted disks.
constexpr UINTN FACTORY_CONFIG_ENCRYPTED_DISK_BYTE = 19;

// BootCurrent is visible to the OS but not kept across a reset.
constexpr const CHAR16 *BOOT_CURRENT_NAME = u"BootCurrent";
constexpr UINT32 BOOT_CURRENT_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// The watchdog armed around StartImage, in seconds.
constexpr UINTN BOOT_WATCHDOG_SECONDS = 300;

namespace {

// The boot-setting change for an encrypted disk, kept to be undone once the
// booted code returns.
struct BOOT_SETTING_CHANGE {
  BOOLEAN Changed;
  UINT32 Kept;
};

}  // namespace

static VOID ReportProgress(EFI_STATUS_CODE_VALUE Value) { ReportBootStatusCode(EFI_PROGRESS_CODE, Value, nullptr); }
static VOID ReportError(EFI_STATUS_CODE_VALUE Value) { ReportBootStatusCode(BOOT_CODE_MINOR_ERROR, Value, nullptr); }

// Deletes a variable of the EFI global namespace; failures do not matter.
static VOID DeleteGlobalVariable(const CHAR16 *Name) {
  gRT->SetVariable(Name, &gEfiGlobalVariableGuid, 0, 0, nullptr);
}

// The number the option is stored under. An option that is stored nowhere
// is written as Boot#### under the lowest free number, which it carries
// only for that write.
static EFI_STATUS ResolveOptionNumber(BOOT_ENTRY *Entry, UINT16 *Number) {
  UINTN Found = FindBootEntryNumber(Entry);
  if (Found != BOOT_ENTRY_NUMBER_NONE) {
    *Number = static_cast<UINT16>(Found);
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = AllocateOptionNumber(BOOT_ORDER_NAME, Number);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Saved = Entry->Number;
  Entry->Number = *Number;
  Status = WriteBootEntry(Entry);
  Entry->Number = Saved;
  return Status;
}

// A firmware-resident application: its path leads into a firmware volume.
static BOOLEAN IsFirmwareVolumeOption(const BOOT_ENTRY *Entry) {
  return LocateHandleOnPath(gEfiFirmwareVolume2ProtocolGuid, Entry->DevicePath) != nullptr;
}

// Embedded network devices, network, USB and removable media boot without
// pre-boot authentication.
static BOOLEAN IsExemptFromPreBootAuthentication(const BOOT_ENTRY *Entry) {
  return PathStartsWithBbsType(Entry->DevicePath, BBS_TYPE_EMBEDDED_NETWORK) || IsNetworkOption(Entry) ||
         IsUsbOption(Entry) || IsRemovableMediaOption(Entry);
}

// The ready-to-boot event group exists from UEFI 2.0 on.
static VOID SignalReadyToBoot() {
  if (gST->Hdr.Revision >= EFI_2_00_SYSTEM_TABLE_REVISION) {
    SignalEventGroup(&gEfiEventReadyToBootGuid, TPL_CALLBACK);
  }
}

// What every option outside a firmware volume goes through before its
// image is loaded.
static VOID PrepareForBoot(const BOOT_ENTRY *Entry) {
  ReportProgress(BOOT_CODE_READY_TO_BOOT);
  // The pre-boot authentication launch is stored at start-up once the driver
  // carries it; it may boot the recovery system before this option.
  if (!IsExemptFromPreBootAuthentication(Entry) && gDriverState.PreBootAuthLaunch != nullptr) {
    gDriverState.PreBootAuthLaunch();
  }
  SignalReadyToBoot();
}

// Reads the option's image and hands it to the firmware; the file and the
// path it was found under are freed once the firmware has its copy.
static EFI_STATUS ReadAndLoadImage(const BOOT_ENTRY *Entry, EFI_HANDLE *Image) {
  EFI_DEVICE_PATH_PROTOCOL *Path = DuplicateDevicePath(Entry->DevicePath);
  UINTN Size = 0;
  PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(ReadBootImage(&Path, &Size)));
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> ResolvedPath(Path);
  if (!Buffer) {
    return EFI_NOT_FOUND;
  }
  ReportProgress(BOOT_CODE_OS_LOADER_LOAD);
  return gBS->LoadImage(TRUE, gImageHandle, ResolvedPath.Get(), Buffer.Get(), Size, Image);
}

// Reads and loads the option's image. On success *Image is its handle.
static EFI_STATUS LoadOptionImage(const BOOT_ENTRY *Entry, EFI_HANDLE *Image) {
  *Image = nullptr;
  EFI_STATUS Status = ReadAndLoadImage(Entry, Image);
  if (!EFI_ERROR(Status)) {
    return EFI_SUCCESS;
  }
  if (Status == EFI_SECURITY_VIOLATION) {
    ShowSecureBootFailure();
    // The firmware made a handle for the refused image; nobody may start it.
    if (*Image != nullptr) {
      gBS->UnloadImage(*Image);
      *Image = nullptr;
    }
  }
  ReportError(BOOT_CODE_LOAD_ERROR);
  return Status;
}

static BOOLEAN IsEncryptedDiskBootArmed() {
  // A shorter variable does not hold the byte: it counts as 0.
  UINT8 Armed = 0;
  return ReadVariableByte(u"FactoryConfigFlags", &gFactoryConfigFlagsGuid, FACTORY_CONFIG_ENCRYPTED_DISK_BYTE, &Armed) &&
         Armed != 0;
}

static VOID WriteBootSetting(UINT32 Value) {
  BOOT_SETTING_PROTOCOL *Setting = nullptr;
  if (!EFI_ERROR(LocateBootSettingProtocol(&Setting))) {
    Setting->SetSetting(&Value);
  }
}

// An encrypted disk boots with the boot setting at 2; the setting it had
// is kept to be written back.
static BOOT_SETTING_CHANGE ChangeBootSettingForEncryptedDisk(const BOOT_ENTRY *Entry) {
  BOOT_SETTING_CHANGE Change = {FALSE, 0};
  if (!OptionTargetsEncryptedDisk(Entry)) {
    return Change;
  }
  if (!IsEncryptedDiskBootArmed() || !PcdGetBoolToken(PCD_TOKEN_ENCRYPTED_DISK_BOOT)) {
    return Change;
  }
  Change.Changed = TRUE;
  BOOT_SETTING_PROTOCOL *Setting = nullptr;
  if (!EFI_ERROR(LocateBootSettingProtocol(&Setting))) {
    Setting->GetSetting(&Change.Kept);
  }
  WriteBootSetting(BOOT_SETTING_ENCRYPTED_DISK);
  return Change;
}

static VOID UndoBootSettingChange(BOOT_SETTING_CHANGE Change) {
  if (Change.Changed) {
    WriteBootSetting(Change.Kept);
  }
}

// On the quick boot path USB keyboards are not connected yet; an encrypted
// disk may need one for its key. Done once per boot of the platform.
static VOID ConnectUsbForEncryptedDisk(const BOOT_ENTRY *Entry) {
  if (OptionTargetsEncryptedDisk(Entry) && IsQuickBootPath() && !PcdGetBoolToken(PCD_TOKEN_USB_HOSTS_CONNECTED) &&
      !EFI_ERROR(ConnectUsbHostControllers())) {
    PcdSetBoolToken(PCD_TOKEN_USB_HOSTS_CONNECTED, TRUE);
  }
}

static VOID NotifyBootReturn() {
  BOOT_RETURN_NOTIFY_PROTOCOL *Notify = nullptr;
  if (!EFI_ERROR(LocateProtocol(&Notify)) && Notify != nullptr) {
    Notify->Notify(Notify, 0, 0, 0, 0, 0);
  }
}

// Starts the loaded image under the watchdog and tidies up after it.
static VOID StartOptionImage(BOOT_ENTRY *Entry, EFI_HANDLE Image, BOOT_SETTING_CHANGE Change) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  if (!EFI_ERROR(HandleProtocol(Image, &LoadedImage))) {
    LoadedImage->LoadOptionsSize = Entry->OptionalDataLength;
    LoadedImage->LoadOptions = Entry->OptionalData;
    LoadedImage->ParentHandle = nullptr;
  }
  gBS->SetWatchdogTimer(BOOT_WATCHDOG_SECONDS, 0, 0, nullptr);
  ReportProgress(BOOT_CODE_OS_LOADER_START);
  EFI_STATUS Status = gBS->StartImage(Image, &Entry->BootExitDataSize, &Entry->BootExitData);
  UndoBootSettingChange(Change);
  Entry->BootStatus = Status;
  if (EFI_ERROR(Status)) {
    ReportError(BOOT_CODE_START_ERROR);
  }
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  NotifyBootReturn();
  DeleteGlobalVariable(BOOT_CURRENT_NAME);
}

// The legacy boot stored at start-up boots the option; without one the
// option cannot boot. The setting changed for an encrypted disk is given
// back either way.
static VOID BootLegacy(BOOT_ENTRY *Entry, BOOT_SETTING_CHANGE Change) {
  if (gDriverState.LegacyBoot == nullptr) {
    Entry->BootStatus = EFI_UNSUPPORTED;
  } else {
    gDriverState.LegacyBoot(Entry);
  }
  UndoBootSettingChange(Change);
}

// The boot flow proper; each failing step leaves its status in the entry.
static VOID RunBootFlow(BOOT_ENTRY *Entry) {
  if (Entry == nullptr) {
    return;
  }
  // A path that is not well formed (an option is outside input) is no path.
  if (GetDevicePathSize(Entry->DevicePath) == 0) {
    Entry->BootStatus = EFI_INVALID_PARAMETER;
    return;
  }
  if (!IsOptionBootable(Entry)) {
    Entry->BootStatus = EFI_UNSUPPORTED;
    return;
  }
  UINT16 Number = 0;
  EFI_STATUS Status = ResolveOptionNumber(Entry, &Number);
  if (EFI_ERROR(Status)) {
    Entry->BootStatus = Status;
    return;
  }
  if (Entry->BootNextMark) {
    DeleteGlobalVariable(BOOT_NEXT_NAME);
  }
  // A failed load leaves BootCurrent naming that option: when this number
  // cannot be written, the old one must not stay for this image to read.
  if (EFI_ERROR(SetVariableAndReport(BOOT_CURRENT_NAME, &gEfiGlobalVariableGuid, BOOT_CURRENT_ATTRIBUTES, sizeof(Number),
                                     &Number))) {
    DeleteGlobalVariable(BOOT_CURRENT_NAME);
  }
  if (!IsFirmwareVolumeOption(Entry)) {
    PrepareForBoot(Entry);
  }

  BOOLEAN Legacy = IsLegacyOption(Entry);
  // A BBS node of another subtype names neither an image nor a legacy device.
  if (!Legacy && DevicePathType(Entry->DevicePath) == BBS_DEVICE_PATH) {
    Entry->BootStatus = EFI_UNSUPPORTED;
    return;
  }
  EFI_HANDLE Image = nullptr;
  if (!Legacy) {
    Status = LoadOptionImage(Entry, &Image);
    if (EFI_ERROR(Status)) {
      Entry->BootStatus = Status;
      return;
    }
  }
  if ((Entry->Attributes & LOAD_OPTION_CATEGORY) == LOAD_OPTION_CATEGORY_BOOT &&
      PcdGetBoolToken(PCD_TOKEN_MEMORY_TYPE_UPDATE)) {
    UpdateMemoryTypeInformation();
  }
  BOOT_SETTING_CHANGE Change = ChangeBootSettingForEncryptedDisk(Entry);
  ConnectUsbForEncryptedDisk(Entry);
  if (!Legacy) {
    StartOptionImage(Entry, Image, Change);
    return;
  }
  BootLegacy(Entry, Change);
}

VOID BootOption(BOOT_ENTRY *Entry) {
  if (IsNetworkOption(Entry)) {
    NETWORK_BOOT_PREPARE_PROTOCOL *Prepare = nullptr;
    if (!EFI_ERROR(LocateProtocol(&Prepare))) {
      Prepare->Prepare();
    }
    ClearScreen();
  }
  RunBootFlow(Entry);
  ClearScreen();
}

VOID BootOptionAndFreeExitData(BOOT_ENTRY *Entry) {
  BootOption(Entry);
  FreePool(Entry->BootExitData);
  Entry->BootExitData = nullptr;
  Entry->BootExitDataSize = 0;
}

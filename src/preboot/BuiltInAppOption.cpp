/** @file
  Finding and booting the built-in application's boot option.
**/
#include "preboot/BuiltInAppOption.h"

#include "bootexec/BootOption.h"
#include "bootmodel/BootOrder.h"
#include "platform/protocols/FirmwareVolume2.h"

// The option's path leads into a firmware volume and on to the
// application's file node.
static BOOLEAN StartsBuiltInApp(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Volume = nullptr;
  if (Path == nullptr || EFI_ERROR(gBS->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Volume))) {
    return FALSE;
  }
  if (DevicePathType(Remaining) != MEDIA_DEVICE_PATH || DevicePathSubType(Remaining) != MEDIA_PIWG_FW_FILE_DP ||
      DevicePathNodeLength(Remaining) < sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    return FALSE;
  }
  const auto *File = reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Remaining);
  return CompareMem(&File->FvFileName, &gBuiltInAppFileGuid, sizeof(EFI_GUID)) == 0;
}

static BOOLEAN IsBuiltInAppOption(const BOOT_ENTRY &Entry) {
  return Entry.OptionalDataLength == sizeof(UINT16) &&
         (Entry.OptionalData[0] | (Entry.OptionalData[1] << 8)) == BUILT_IN_APP_OPTION_DATA &&
         StartsBuiltInApp(Entry.DevicePath);
}

// A full copy of the first built-in application option, in *Copy.
static BOOLEAN CopyBuiltInAppOption(BOOT_ENTRY *Copy) {
  UINTN Count = 0;
  BOOT_ENTRY *Options = LoadBootOptions(&Count);
  BOOLEAN Taken = FALSE;
  for (UINTN Index = 0; Index < Count && !Taken; Index++) {
    const BOOT_ENTRY &Entry = Options[Index];
    if (IsBuiltInAppOption(Entry)) {
      Taken = !EFI_ERROR(InitializeBootEntry(Copy, Entry.Number, Entry.Kind, Entry.Attributes, Entry.Description,
                                             Entry.DevicePath, Entry.OptionalData, Entry.OptionalDataLength,
                                             nullptr));
      break;
    }
  }
  if (Options != nullptr) {
    FreeBootEntryArray(Options, Count);
  }
  return Taken;
}

VOID BootBuiltInAppOption() {
  BOOT_ENTRY Copy;
  if (!CopyBuiltInAppOption(&Copy)) {
    return;
  }
  BootOptionAndFreeExitData(&Copy);
  FreeBootEntry(&Copy);
}

/** @file
  Finding and booting the built-in application's boot option.
**/
#include "preboot/BuiltInAppOption.h"

#include "bootexec/BootOption.h"
#include "bootmodel/BootOrder.h"
#include "images/FirmwareVolume.h"

// The option's path leads into a firmware volume and on to the
// application's file node.
static BOOLEAN StartsBuiltInApp(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    return FALSE;
  }
  EFI_HANDLE Volume = nullptr;
  const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *File = FvFileNodeOnPath(Path, &Volume);
  return File != nullptr && CompareMem(&File->FvFileName, &gBuiltInAppFileGuid, sizeof(EFI_GUID)) == 0;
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

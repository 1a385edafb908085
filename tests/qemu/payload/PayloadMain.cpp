/** @file
  A small UEFI application that the driver boots: from the second disk as
  its removable-media default file \EFI\BOOT\BOOTX64.EFI, and from a
  recovery volume as a boot manager. It prints the BootCurrent it sees and
  its load options (the option number the boot manager put there), then the
  file it was loaded from and its load options as text, leaves what it saw
  in a volatile variable, and returns.
**/
#include "RemoteBootPayload.h"
#include "platform/Uefi.h"

namespace {

UINT16 ReadUint16(const VOID *Data, UINTN Size) { return Size >= 2 ? ReadUnaligned16(Data) : 0xFFFF; }

// The name in the first file-path node of Path, or "".
const CHAR16 *FileNameOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr || GetDevicePathSize(Path) == 0) {
    return u"";
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_FILEPATH_DP) {
      return reinterpret_cast<const FILEPATH_DEVICE_PATH *>(Node)->PathName;
    }
  }
  return u"";
}

// Load options that are a wide string with its null, or "".
const CHAR16 *OptionsText(const VOID *Options, UINTN Size) {
  const auto *Text = static_cast<const CHAR16 *>(Options);
  if (Text == nullptr || Size < sizeof(CHAR16) || Size % sizeof(CHAR16) != 0 ||
      Text[Size / sizeof(CHAR16) - 1] != 0) {
    return u"";
  }
  return Text;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI PayloadMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  InitializeFirmwareServices(ImageHandle, SystemTable);
  UINT16 BootCurrent = 0xFFFF;
  UINTN Size = sizeof(BootCurrent);
  EFI_STATUS Status = gRT->GetVariable(u"BootCurrent", &gEfiGlobalVariableGuid, nullptr, &Size, &BootCurrent);
  if (EFI_ERROR(Status)) {
    BootCurrent = 0xFFFF;
  }
  UINT16 Listed = 0xFFFF;
  const CHAR16 *File = u"";
  const CHAR16 *Text = u"";
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (!EFI_ERROR(HandleProtocol(ImageHandle, &Image))) {
    Listed = ReadUint16(Image->LoadOptions, Image->LoadOptionsSize);
    File = FileNameOf(Image->FilePath);
    Text = OptionsText(Image->LoadOptions, Image->LoadOptionsSize);
  }
  CHAR16 Line[256];
  UnicodeSPrint(Line, sizeof(Line), u"PAYLOAD BootCurrent=%04x LoadOptions=%04x (%r)\r\n", BootCurrent, Listed, Status);
  gST->ConOut->OutputString(gST->ConOut, Line);
  UnicodeSPrint(Line, sizeof(Line), u"PAYLOAD File=%s Options=\"%s\"\r\n", File, Text);
  gST->ConOut->OutputString(gST->ConOut, Line);
  gRT->SetVariable(REMOTE_BOOT_PAYLOAD_VARIABLE, &gRemoteBootPayloadGuid,
                   EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof(BootCurrent), &BootCurrent);
  return EFI_SUCCESS;
}

/** @file
  A small UEFI application that the driver boots from the second disk as
  its removable-media default file \EFI\BOOT\BOOTX64.EFI. It prints the
  BootCurrent it sees and its load options (the option number the boot
  manager put there), leaves what it saw in a volatile variable, and
  returns.
**/
#include "RemoteBootPayload.h"
#include "platform/Uefi.h"

namespace {

UINT16 ReadUint16(const VOID *Data, UINTN Size) { return Size >= 2 ? ReadUnaligned16(Data) : 0xFFFF; }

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
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (!EFI_ERROR(HandleProtocol(ImageHandle, &Image))) {
    Listed = ReadUint16(Image->LoadOptions, Image->LoadOptionsSize);
  }
  CHAR16 Line[96];
  UnicodeSPrint(Line, sizeof(Line), u"PAYLOAD BootCurrent=%04x LoadOptions=%04x (%r)\r\n", BootCurrent, Listed, Status);
  gST->ConOut->OutputString(gST->ConOut, Line);
  gRT->SetVariable(REMOTE_BOOT_PAYLOAD_VARIABLE, &gRemoteBootPayloadGuid,
                   EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof(BootCurrent), &BootCurrent);
  return EFI_SUCCESS;
}

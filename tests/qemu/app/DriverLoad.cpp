/** @file
  Loading and starting ManageabilityDxe.efi through LoadImage/StartImage.
**/
#include "DriverLoad.h"

#include "Report.h"

namespace {

constexpr CHAR16 kDriverFileName[] = u"\\ManageabilityDxe.efi";

// Size of a device path the firmware handed us, end node included. The
// firmware's own paths are trusted here; the walk still stops at a node
// too short to advance.
UINTN FirmwarePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Start = reinterpret_cast<const UINT8 *>(Path);
  const UINT8 *Node = Start;
  for (;;) {
    const UINTN Length = Node[2] | (Node[3] << 8);
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return static_cast<UINTN>(Node - Start) + 4;
    }
    if (Length < 4) {
      return 0;
    }
    Node += Length;
  }
}

VOID WriteNodeHeader(UINT8 *Node, UINT8 Type, UINT8 SubType, UINTN Length) {
  Node[0] = Type;
  Node[1] = SubType;
  Node[2] = static_cast<UINT8>(Length & 0xFF);
  Node[3] = static_cast<UINT8>(Length >> 8);
}

// The volume's device path followed by a file-path node for FileName and an
// end node, in new pool; null on failure.
EFI_DEVICE_PATH_PROTOCOL *BuildFilePathOnVolume(EFI_HANDLE Volume, const CHAR16 *FileName) {
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  if (EFI_ERROR(HandleProtocol(Volume, &VolumePath))) {
    return nullptr;
  }
  const UINTN VolumeSize = FirmwarePathSize(VolumePath);
  if (VolumeSize == 0) {
    return nullptr;
  }
  UINTN NameSize = sizeof(CHAR16);
  for (const CHAR16 *Character = FileName; *Character != u'\0'; Character++) {
    NameSize += sizeof(CHAR16);
  }
  const UINTN FileNodeSize = FILEPATH_DEVICE_PATH_HEADER_SIZE + NameSize;
  const UINTN Size = VolumeSize - 4 + FileNodeSize + 4;

  VOID *Block = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Block))) {
    return nullptr;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Block);
  gBS->CopyMem(Bytes, VolumePath, VolumeSize - 4);
  UINT8 *FileNode = Bytes + VolumeSize - 4;
  WriteNodeHeader(FileNode, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, FileNodeSize);
  gBS->CopyMem(FileNode + FILEPATH_DEVICE_PATH_HEADER_SIZE, FileName, NameSize);
  WriteNodeHeader(FileNode + FileNodeSize, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4);
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Block);
}

// The volume the application was loaded from, as its Loaded Image says.
EFI_HANDLE FindOwnVolume(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  EFI_STATUS Status = HandleProtocol(ImageHandle, &Image);
  if (!CheckStatus("boot.own-loaded-image", Status)) {
    return nullptr;
  }
  CheckTrue("boot.own-volume", Image->DeviceHandle != nullptr, "Loaded Image has no device handle");
  return Image->DeviceHandle;
}

VOID PrintDriverImage(EFI_HANDLE DriverHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (!EFI_ERROR(HandleProtocol(DriverHandle, &Image))) {
    CONSOLE_LINE()
        .Text("INFO ManageabilityDxe.efi loaded at ")
        .Hex(reinterpret_cast<UINTN>(Image->ImageBase))
        .Text(", ")
        .Decimal(Image->ImageSize)
        .Text(" bytes")
        .Print();
  }
}

}  // namespace

VOID LoadAndStartDriver(BOOT_MANAGER_CONTEXT &Context) {
  Context.VolumeHandle = FindOwnVolume(Context.ImageHandle);
  if (Context.VolumeHandle == nullptr) {
    return;
  }
  EFI_DEVICE_PATH_PROTOCOL *DriverPath = BuildFilePathOnVolume(Context.VolumeHandle, kDriverFileName);
  if (!CheckTrue("boot.driver-path", DriverPath != nullptr, "no device path for \\ManageabilityDxe.efi")) {
    return;
  }
  EFI_STATUS Status = gBS->LoadImage(FALSE, Context.ImageHandle, DriverPath, nullptr, 0, &Context.DriverHandle);
  gBS->FreePool(DriverPath);
  if (!CheckStatus("boot.load-image", Status)) {
    return;
  }
  PrintDriverImage(Context.DriverHandle);

  PrintInfo("starting ManageabilityDxe.efi");
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  Context.EntryStatus = gBS->StartImage(Context.DriverHandle, &ExitDataSize, &ExitData);
  if (ExitData != nullptr) {
    gBS->FreePool(ExitData);
  }
  Context.DriverStarted = CheckStatus("boot.entry-status", Context.EntryStatus);
}

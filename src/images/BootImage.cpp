/** @file
  ReadBootImage: an option's device path, whatever its shape, turned into
  the image file's contents and the full path it was read under.
**/
#include "images/BootImage.h"

#include "images/DefaultBootFile.h"
#include "images/FileFromDevicePath.h"
#include "images/FirmwareVolume.h"
#include "paths/DevicePathConnect.h"
#include "paths/ShortFormExpansion.h"
#include "paths/UsbShortForm.h"
#include "platform/PathNodes.h"

// A USB short form is expanded into each matching device's path followed by
// the rest of the option's path, which is read again. No real path names a
// device by class twice; the bound keeps a crafted option with many such
// nodes from multiplying the searches.
constexpr UINTN MAX_USB_SHORT_FORM_DEPTH = 2;

static VOID *ReadImageAt(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size, UINTN Depth);

// The first USB class or WWID node of the path's first instance, or null.
static const EFI_DEVICE_PATH_PROTOCOL *FindUsbShortFormNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (GetDevicePathSize(Path) == 0) {
    return nullptr;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    if (IsUsbShortFormNode(Node)) {
      return Node;
    }
  }
  return nullptr;
}

// Tries each USB device that the short form at PrefixLength names; on
// success *ReadPath holds the path the image was read under.
static VOID *ReadFromUsbMatches(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PrefixLength,
                                const EFI_DEVICE_PATH_PROTOCOL *Rest, UINTN *Size, UINTN Depth,
                                EFI_DEVICE_PATH_PROTOCOL **ReadPath) {
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles(FindUsbShortFormHandles(Path, PrefixLength, &Count));
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Candidate = AppendDevicePath(DevicePathFromHandle(Handles[Index]), Rest);
    if (Candidate == nullptr) {
      continue;
    }
    VOID *Buffer = ReadImageAt(&Candidate, Size, Depth + 1);
    if (Buffer != nullptr) {
      *ReadPath = Candidate;
      return Buffer;
    }
  }
  return nullptr;
}

// A path holding a USB short-form node: the devices it names are searched,
// and when the path begins with the node and nothing matched, the USB host
// controllers are connected with it and the search runs once more. *Path is
// replaced by the path read under, or freed and set to null.
static VOID *ReadUsbShortForm(EFI_DEVICE_PATH_PROTOCOL **Path, const EFI_DEVICE_PATH_PROTOCOL *UsbNode, UINTN *Size,
                              UINTN Depth) {
  DevicePathPtr Original(*Path);
  *Path = nullptr;
  if (Depth >= MAX_USB_SHORT_FORM_DEPTH) {
    return nullptr;
  }
  UINTN PrefixLength = static_cast<UINTN>(reinterpret_cast<const UINT8 *>(UsbNode) -
                                          reinterpret_cast<const UINT8 *>(Original.Get()));
  const EFI_DEVICE_PATH_PROTOCOL *Rest = NextDevicePathNode(UsbNode);
  VOID *Buffer = ReadFromUsbMatches(Original.Get(), PrefixLength, Rest, Size, Depth, Path);
  if (Buffer == nullptr && PrefixLength == 0) {
    ConnectUsbShortForm(Original.Get());
    Buffer = ReadFromUsbMatches(Original.Get(), PrefixLength, Rest, Size, Depth, Path);
  }
  return Buffer;
}

// The removable-media default file on the first volume under *Path that has
// a bootable one; *Path becomes that file's path.
static VOID *ReadDefaultBootFile(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size) {
  EFI_HANDLE Volume = FindDefaultBootFileHandle(*Path);
  if (Volume == nullptr) {
    return nullptr;
  }
  FreePool(*Path);
  *Path = FileDevicePath(Volume, DEFAULT_BOOT_FILE_NAME);
  return ReadFileFromDevicePath(*Path, Size);
}

// Steps after the short forms are resolved: a full file path (a file of a
// memory-mapped volume moved to the volume that holds it), else the default
// file under the device the path names. A null *Path (a short form that
// named no device, or a built-in file that its volume lacks) reads nothing:
// neither read finds a file or a volume under it.
static VOID *ReadFullPath(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size) {
  FixupFvFilePath(Path);
  VOID *Buffer = ReadFileFromDevicePath(*Path, Size);
  if (Buffer == nullptr) {
    Buffer = ReadDefaultBootFile(Path, Size);
  }
  return Buffer;
}

static VOID *ReadImageAt(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size, UINTN Depth) {
  ConnectDevicePath(*Path, nullptr);
  *Size = 0;
  VOID *Buffer = nullptr;
  if (PathStartsWith(*Path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) {
    ExpandShortHdPath(Path);
    Buffer = ReadFullPath(Path, Size);
  } else if (const EFI_DEVICE_PATH_PROTOCOL *UsbNode = FindUsbShortFormNode(*Path)) {
    Buffer = ReadUsbShortForm(Path, UsbNode, Size, Depth);
  } else {
    Buffer = ReadFullPath(Path, Size);
  }
  if (Buffer == nullptr) {
    FreePool(*Path);
    *Path = nullptr;
    *Size = 0;
  }
  return Buffer;
}

VOID *ReadBootImage(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size) {
  if (Size != nullptr) {
    *Size = 0;
  }
  if (Path == nullptr || Size == nullptr) {
    return nullptr;
  }
  if (*Path == nullptr) {
    return nullptr;
  }
  return ReadImageAt(Path, Size, 0);
}

/** @file
  Loading and starting registered images.
**/
#include "sim/Images.h"

#include <algorithm>
#include <cstring>

#include "sim/Machine.h"

namespace sim {

namespace {

// Thrown by Exit through the image's frames back to its StartImage.
struct ImageExited {
  EFI_HANDLE Image;
  EFI_STATUS Status;
  std::u16string Data;
};

}  // namespace

ImageSpec ImageSpec::FromEntryPoint(std::string Name, EFI_IMAGE_ENTRY_POINT Entry) {
  ImageSpec Spec;
  Spec.Name = std::move(Name);
  Spec.Driver = true;
  // The lambda fetches the system table when the image starts, not when the spec is made, so one
  // spec works across boots.
  Spec.Entry = [Entry](Machine &M, EFI_HANDLE Image) { return Entry(Image, M.SystemTable()); };
  return Spec;
}

ImageService::Loaded *ImageService::Find(EFI_HANDLE Image) {
  for (auto &Candidate : Images_) {
    // The null test keeps a null handle from matching a record whose Handle has not been set.
    if (Candidate->Handle == Image && Image != nullptr) {
      return Candidate.get();
    }
  }
  return nullptr;
}

const ImageSpec *ImageService::Match(EFI_DEVICE_PATH_PROTOCOL *Path, VOID *Buffer, UINTN Size) {
  auto *Start = static_cast<const uint8_t *>(Buffer);
  // A source buffer takes precedence over the path: when both are given, the path plays no part in
  // the search.
  Bytes Wanted = Buffer != nullptr ? Bytes(Start, Start + Size) : path::Copy(Path);
  for (const ImageSpec &Spec : Machine_.RegisteredImages()) {
    const Bytes &Key = Buffer != nullptr ? Spec.Buffer : Spec.DevicePath;
    // Specs leave unused keys empty, so an empty key must not match. Otherwise an empty Wanted
    // would find the first spec that lacks that key.
    if (!Key.empty() && Key == Wanted) {
      return &Spec;
    }
  }
  return nullptr;
}

ImageService::Loaded &ImageService::Create(const std::string &Name, EFI_HANDLE Parent, Bytes FullPath) {
  auto Image = std::make_unique<Loaded>();
  Image->FullPath = std::move(FullPath);
  // The device the image came from is the handle with the longest prefix of
  // its path; the rest of the path is the image's file path.
  EFI_HANDLE Device = nullptr;
  // The whole path is the fallback file path, kept when no handle matches a prefix of it.
  Image->FilePath = Image->FullPath;
  if (!Image->FullPath.empty()) {
    // LocateDevicePath moves Remaining past the part it matched. Remaining still points into
    // FullPath, hence the copy into FilePath, which gives the image its own bytes.
    auto *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image->FullPath.data());
    if (!EFI_ERROR(Machine_.Handles().LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Device))) {
      Image->FilePath = path::Copy(Remaining);
    }
  }
  EFI_LOADED_IMAGE_PROTOCOL &Info = Image->LoadedImage;
  Info.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Info.ParentHandle = Parent;
  Info.SystemTable = Machine_.SystemTable();
  Info.DeviceHandle = Device;
  Info.FilePath = Image->FilePath.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image->FilePath.data());
  Info.ImageCodeType = EfiBootServicesCode;
  Info.ImageDataType = EfiBootServicesData;
  Image->Handle = Machine_.Handles().Create(Name);
  // The installed interfaces point into the Loaded record itself. That works because each record
  // has its own heap allocation, so growth of Images_ moves only the unique_ptr and not the
  // record.
  Machine_.InstallProtocol(Image->Handle, gEfiLoadedImageProtocolGuid, &Info);
  if (!Image->FullPath.empty()) {
    Machine_.InstallProtocol(Image->Handle, gEfiLoadedImageDevicePathProtocolGuid, Image->FullPath.data());
  }
  Images_.push_back(std::move(Image));
  return *Images_.back();
}

void ImageService::Destroy(Loaded &Image) {
  HandleDatabase &Handles = Machine_.Handles();
  // Both protocols come off the handle before the record is erased, since their interface memory
  // is part of the record. Image is a dangling reference once this method returns.
  Handles.Uninstall(Image.Handle, &gEfiLoadedImageProtocolGuid, &Image.LoadedImage);
  if (!Image.FullPath.empty()) {
    Handles.Uninstall(Image.Handle, &gEfiLoadedImageDevicePathProtocolGuid, Image.FullPath.data());
  }
  std::erase_if(Images_, [&](const auto &Candidate) { return Candidate.get() == &Image; });
}

EFI_HANDLE ImageService::CreateImageHandle(const std::string &Name, EFI_HANDLE Parent) {
  Loaded &Image = Create(Name, Parent, path::Build({path::FileNode(Utf16(Name))}));
  // The code behind this handle is run by the simulator, so Start must refuse it. It also has no
  // Spec, which Start rejects as well.
  Image.Started = true;
  return Image.Handle;
}

EFI_STATUS ImageService::Load(BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *Path, VOID *Buffer,
                              UINTN Size, EFI_HANDLE *Image) {
  // The parent must itself be an image, recognised by the Loaded Image protocol on its handle.
  if (Image == nullptr || Machine_.Handles().Interface(Parent, gEfiLoadedImageProtocolGuid) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Path == nullptr && Buffer == nullptr) {
    return EFI_NOT_FOUND;
  }
  const ImageSpec *Spec = Match(Path, Buffer, Size);
  if (Spec == nullptr) {
    History_.push_back(
        {Buffer != nullptr ? "<buffer>" : path::Text(Path), "LoadImage", EFI_NOT_FOUND, BootPolicy != FALSE});
    return EFI_NOT_FOUND;
  }
  History_.push_back({Spec->Name, "LoadImage", Spec->LoadStatus, BootPolicy != FALSE});
  // Any load error but a security violation ends here without a handle. A security violation goes
  // on to create the image and is returned together with a valid handle, so a caller that sees it
  // still has an image to unload.
  if (EFI_ERROR(Spec->LoadStatus) && Spec->LoadStatus != EFI_SECURITY_VIOLATION) {
    return Spec->LoadStatus;
  }
  Loaded &Created = Create(Spec->Name, Parent, Path != nullptr ? path::Copy(Path) : Bytes{});
  Created.Spec = Spec;
  Created.LoadStatus = Spec->LoadStatus;
  *Image = Created.Handle;
  return Spec->LoadStatus;
}

EFI_STATUS ImageService::ReturnExitData(const std::u16string &Data, UINTN *ExitDataSize, CHAR16 **ExitData) {
  if (ExitData == nullptr || Data.empty()) {
    return EFI_SUCCESS;
  }
  // The terminator is counted: three characters take (3 + 1) * 2 = 8 bytes, and ExitDataSize
  // reports 8.
  size_t Size = (Data.size() + 1) * sizeof(CHAR16);
  // The copy belongs to the caller, who frees it with FreePool. Until then it counts as an
  // allocation of the driver.
  auto *Copy = static_cast<CHAR16 *>(Machine_.AllocateForCaller(Size, "StartImage exit data"));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Copy, Data.c_str(), Size);
  *ExitData = Copy;
  if (ExitDataSize != nullptr) {
    *ExitDataSize = Size;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ImageService::Start(EFI_HANDLE Image, UINTN *ExitDataSize, CHAR16 **ExitData) {
  Loaded *Found = Find(Image);
  // An image starts at most once. Started is set before the entry runs, so an entry that tries to
  // start its own handle is refused too.
  if (Found == nullptr || Found->Spec == nullptr || Found->Started) {
    return EFI_INVALID_PARAMETER;
  }
  if (ExitDataSize != nullptr) {
    *ExitDataSize = 0;
  }
  if (ExitData != nullptr) {
    *ExitData = nullptr;
  }
  const ImageSpec &Spec = *Found->Spec;
  if (Found->LoadStatus == EFI_SECURITY_VIOLATION) {
    History_.push_back({Spec.Name, "StartImage", EFI_SECURITY_VIOLATION});
    return EFI_SECURITY_VIOLATION;
  }
  Found->Started = Found->Running = true;
  EFI_STATUS Status = EFI_SUCCESS;
  std::u16string Data;
  try {
    // The entry ends in one of two ways: it returns a status, or Exit throws ImageExited from
    // somewhere below it. The spec's ExitData is used only for a returned error; after Exit the
    // data passed to Exit is used.
    Status = Spec.Entry ? Spec.Entry(Machine_, Image) : EFI_SUCCESS;
    if (EFI_ERROR(Status)) {
      Data = Spec.ExitData;
    }
  } catch (const ImageExited &Exited) {
    Status = Exited.Status;
    Data = Exited.Data;
  }
  History_.push_back({Spec.Name, "StartImage", Status});
  ReturnExitData(Data, ExitDataSize, ExitData);
  // An application, or a driver that failed, is unloaded on return.
  if (Found = this->Find(Image); Found != nullptr && (!Spec.Driver || EFI_ERROR(Status))) {
    Destroy(*Found);
  }
  return Status;
}

EFI_STATUS ImageService::Exit(EFI_HANDLE Image, EFI_STATUS Status, UINTN ExitDataSize, CHAR16 *ExitData) {
  Loaded *Found = Find(Image);
  if (Found == nullptr || !Found->Running) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Data;
  if (ExitData != nullptr) {
    // The size is in bytes and may include the terminator. Eight bytes holding three characters
    // and a null give four units, trimmed to three here; ReturnExitData adds a terminator again.
    Data.assign(ExitData, ExitDataSize / sizeof(CHAR16));
    while (!Data.empty() && Data.back() == 0) {
      Data.pop_back();
    }
    // Exit data belongs to the firmware from here on.
    Machine_.Pool().Free(ExitData);
  }
  // Control does not return to the caller of Exit: the throw unwinds the image's frames up to the
  // catch in Start. Only the error return above comes back.
  throw ImageExited{Image, Status, Data};
}

EFI_STATUS ImageService::Unload(EFI_HANDLE Image) {
  Loaded *Found = Find(Image);
  if (Found == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The event is recorded before Destroy, which frees the record the name is reached through.
  // Images made by CreateImageHandle have no Spec and are logged as "image".
  History_.push_back({Found->Spec != nullptr ? Found->Spec->Name : "image", "UnloadImage", EFI_SUCCESS});
  Destroy(*Found);
  return EFI_SUCCESS;
}

}  // namespace sim

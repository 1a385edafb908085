/** @file
  A small model of LoadImage, StartImage, Exit and UnloadImage. The test
  registers images (found by their device path or by the bytes of a source
  buffer) with a C++ entry; loading one creates an image handle carrying
  the Loaded Image and Loaded Image Device Path protocols, starting it runs
  the entry, and an application's handle goes away when it returns, as the
  firmware does. Later device models (file systems, firmware volumes) add
  ways to find images here.
**/
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/Common.h"
#include "platform/protocols/LoadedImage.h"

namespace sim {

class Machine;

struct ImageSpec {
  std::string Name;
  // How LoadImage finds it: the whole device path it is loaded from, or
  // the exact bytes of a source buffer. Either may be empty.
  Bytes DevicePath;
  Bytes Buffer;
  // What LoadImage answers. EFI_SECURITY_VIOLATION still loads the image
  // (the handle is made) but StartImage refuses it, as with Secure Boot.
  EFI_STATUS LoadStatus = EFI_SUCCESS;
  bool Driver = false;  // a driver stays loaded after a successful start
  std::function<EFI_STATUS(Machine &, EFI_HANDLE Image)> Entry;
  // Exit data returned by StartImage when the entry fails (pool the caller
  // frees).
  std::u16string ExitData;

  // An image whose entry is a real EFIAPI entry point.
  static ImageSpec FromEntryPoint(std::string Name, EFI_IMAGE_ENTRY_POINT Entry);
};

struct ImageEvent {
  std::string Image;
  std::string What;  // "LoadImage", "StartImage", "UnloadImage"
  EFI_STATUS Status;
  bool BootPolicy = false;  // LoadImage's first argument
};

class ImageService {
 public:
  explicit ImageService(Machine &Owner) : Machine_(Owner) {}

  EFI_STATUS Load(BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *Path, VOID *Buffer, UINTN Size,
                  EFI_HANDLE *Image);
  EFI_STATUS Start(EFI_HANDLE Image, UINTN *ExitDataSize, CHAR16 **ExitData);
  EFI_STATUS Exit(EFI_HANDLE Image, EFI_STATUS Status, UINTN ExitDataSize, CHAR16 *ExitData);
  EFI_STATUS Unload(EFI_HANDLE Image);

  // An image handle for code the simulator runs itself (the driver under
  // test, simulated drivers): Loaded Image with FilePath set to FileName.
  EFI_HANDLE CreateImageHandle(const std::string &Name, EFI_HANDLE Parent);
  const std::vector<ImageEvent> &History() const { return History_; }

 private:
  struct Loaded {
    EFI_HANDLE Handle = nullptr;
    const ImageSpec *Spec = nullptr;
    EFI_STATUS LoadStatus = EFI_SUCCESS;
    EFI_LOADED_IMAGE_PROTOCOL LoadedImage{};
    Bytes FilePath;
    Bytes FullPath;
    bool Started = false;
    bool Running = false;
  };
  struct ExitRequest {
    EFI_HANDLE Image;
    EFI_STATUS Status;
    std::u16string Data;
  };
  Loaded *Find(EFI_HANDLE Image);
  const ImageSpec *Match(EFI_DEVICE_PATH_PROTOCOL *Path, VOID *Buffer, UINTN Size);
  Loaded &Create(const std::string &Name, EFI_HANDLE Parent, Bytes FullPath);
  void Destroy(Loaded &Image);
  EFI_STATUS ReturnExitData(const std::u16string &Data, UINTN *ExitDataSize, CHAR16 **ExitData);

  Machine &Machine_;
  std::vector<std::unique_ptr<Loaded>> Images_;
  std::vector<ImageEvent> History_;
};

}  // namespace sim

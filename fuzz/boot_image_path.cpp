// Fuzz target: arbitrary bytes as the device path of a boot option (one
// that passed the load-option check: a well-formed path within its size),
// resolved into an image on a machine with a SATA disk, a USB stick behind
// an unconnected host controller, a firmware volume and a network boot
// device. Whatever the nodes say (short forms, lengths, serial numbers,
// file names without a null), the result is an image with its path or
// nothing, no file stays open and no pool block leaks.
#include <cstdio>
#include <cstring>

#include "FuzzSupport.h"
#include "images/BootImage.h"
#include "sim/Machine.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/FirmwareVolume.h"
#include "sim/devices/LoadFileDevice.h"
#include "sim/devices/PartitionDriver.h"
#include "sim/devices/StorageController.h"
#include "sim/devices/UsbHostController.h"

namespace {

using sim::Bytes;

[[noreturn]] void Fail(const char *What) { FuzzFailure("boot_image_path", What); }

Bytes Application() {
  Bytes Image(1024, 0);
  Image[0] = 'M';
  Image[1] = 'Z';
  Image[0x3C] = 0x80;
  std::memcpy(Image.data() + 0x80, "PE\0\0", 4);
  Image[0x84] = 0x64;
  Image[0x85] = 0x86;
  Image[0x80 + 24] = 0x0B;
  Image[0x80 + 25] = 0x02;
  Image[0x80 + 92] = 10;
  return Image;
}

Bytes MbrDisk() { return sim::MbrImage(0x42, {{64, 128}}); }

struct Setup {
  sim::Machine Machine;
  std::vector<std::shared_ptr<sim::FileTree>> Trees;
};

std::shared_ptr<sim::FileTree> Volume(Setup &S) {
  auto Tree = std::make_shared<sim::FileTree>();
  Tree->AddFile(u"\\EFI\\BOOT\\BOOTX64.EFI", Application()).AddFile(u"\\EFI\\tool.efi", Application());
  S.Trees.push_back(Tree);
  return Tree;
}

Setup &Booted() {
  static Setup *S = [] {
    auto *Made = new Setup();
    sim::Machine &M = Made->Machine;
    M.Add<sim::StorageDrivers>();
    sim::PciFunction Function;
    Function.Name = "SATA controller";
    Function.Device = 0x17;
    auto &Sata = M.Add<sim::StorageController>(Function);
    auto Disk = std::make_shared<sim::Medium>();
    Disk->Data = MbrDisk();
    Disk->Volumes[1] = Volume(*Made);
    Sata.Attach("disk", Disk);
    auto &Usb = M.Add<sim::UsbHostController>(sim::XhciFunction("USB controller", 0x14, 0));
    sim::UsbFunction Stick = sim::UsbFunction::Make("stick", 2, 0x0781, 0x5581, 0, 8, 6, 0x50, u"0518");
    Stick.Disk = std::make_shared<sim::Medium>();
    Stick.Disk->Data = MbrDisk();
    Stick.Disk->Removable = true;
    Stick.Disk->Volumes[1] = Volume(*Made);
    Usb.Plug(std::move(Stick));
    EFI_GUID File = {0x7C04A583, 0x9E3E, 0x4F1C, {0xAD, 0x65, 0xE0, 0x52, 0x68, 0xD0, 0xB4, 0xD1}};
    EFI_GUID Name = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    M.Add<sim::FirmwareVolume>("driver volume", sim::path::Build({sim::FvNode(Name)}))
        .AddFile({File, EFI_FV_FILETYPE_APPLICATION, {{EFI_SECTION_PE32, Application()}}})
        .HoldsDriver();
    M.Add<sim::LoadFileDevice>("network", sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x1F, 6)}),
                               Application());
    M.Boot();
    StartDriverOn(M);
    return Made;
  }();
  return *S;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (!IsDevicePathValid(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Data), Size)) {
    return 0;
  }
  Setup &S = Booted();
  auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Size, Data));
  UINTN ImageSize = 0;
  VOID *Image = ReadBootImage(&Path, &ImageSize);
  if ((Image == nullptr) != (Path == nullptr) || (Image == nullptr && ImageSize != 0)) {
    Fail("an image without its path, or a path without its image");
  }
  FreePool(Image);
  FreePool(Path);
  for (const auto &Tree : S.Trees) {
    if (Tree->OpenFiles != 0) {
      Fail("a file was left open");
    }
  }
  FuzzCheckNoLeaks("boot_image_path", S.Machine);
  S.Machine.Trace().Clear();
  return 0;
}

// Fuzz target: arbitrary bytes as "\EFI\BOOT\BOOTX64.EFI" on the volume of a
// removable disk, booted through the disk's bare path. The file must boot
// exactly when its headers make it an x64 or EBC UEFI application (checked
// here on their own terms), the image read must be the file itself, every
// file opened must be closed and every pool block freed.
#include <cstring>

#include "FuzzSupport.h"
#include "images/BootImage.h"
#include "sim/Machine.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/StorageController.h"

namespace {

using sim::Bytes;

[[noreturn]] void Fail(const char *What) { FuzzFailure("default_boot_file", What); }

uint32_t Le(const uint8_t *Data, size_t Bytes) {
  uint32_t Value = 0;
  std::memcpy(&Value, Data, Bytes);
  return Value;
}

// The headers' verdict, from the PE/COFF layout directly.
bool Bootable(const Bytes &File) {
  if (File.size() < 64 || Le(File.data(), 2) != 0x5A4D) {
    return false;
  }
  uint64_t Pe = Le(File.data() + 0x3C, 4);
  if (Pe >= File.size() || Pe + 264 > File.size()) {
    return false;
  }
  const uint8_t *Header = File.data() + Pe;
  uint32_t Magic = Le(Header + 24, 2);
  uint32_t Machine = Le(Header + 4, 2);
  return Le(Header, 4) == 0x00004550 && (Magic == 0x10B || Magic == 0x20B) &&
         (Machine == 0x8664 || Machine == 0x0EBC) && Le(Header + 92, 2) == 10;
}

struct Setup {
  sim::Machine Machine;
  std::shared_ptr<sim::FileTree> Tree = std::make_shared<sim::FileTree>();
};

Setup &Booted() {
  static Setup *S = [] {
    auto *Made = new Setup();
    Made->Machine.Add<sim::StorageDrivers>();
    sim::PciFunction Function;
    Function.Name = "SATA controller";
    Function.Device = 0x17;
    auto &Sata = Made->Machine.Add<sim::StorageController>(Function);
    auto Disk = std::make_shared<sim::Medium>();
    Disk->Data = Bytes(128 * 512, 0);  // a volume without a partition table
    Disk->Removable = true;
    Disk->Volumes[0] = Made->Tree;
    Sata.Attach("stick", Disk);
    Made->Machine.Boot();
    StartDriverOn(Made->Machine);
    return Made;
  }();
  return *S;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Setup &S = Booted();
  Bytes File(Data, Data + Size);
  S.Tree->AddFile(u"\\EFI\\BOOT\\BOOTX64.EFI", File);

  Bytes Disk = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(0)});
  auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Disk.size(), Disk.data()));
  UINTN ImageSize = 0;
  auto *Image = static_cast<uint8_t *>(ReadBootImage(&Path, &ImageSize));
  bool Booted = Image != nullptr;
  if (Booted != Bootable(File)) {
    Fail(Booted ? "a file that is no bootable application was read" : "a bootable application was passed over");
  }
  if (Booted && Bytes(Image, Image + ImageSize) != File) {
    Fail("the image read is not the file");
  }
  FreePool(Image);
  FreePool(Path);
  if (S.Tree->OpenFiles != 0) {
    Fail("a file was left open");
  }
  FuzzCheckNoLeaks("default_boot_file", S.Machine);
  S.Machine.Trace().Clear();
  return 0;
}

/** @file
  A disk as an operating system installer leaves it: a master boot record
  with one EFI system partition, and the short-form path of a loader on
  that partition (the partition's hard-drive node and the file). And a
  desktop full of them: SATA disks, sixteen to a controller, each with its
  loader and the option its installer stored.
**/
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/Machine.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/PartitionDriver.h"
#include "sim/devices/StorageController.h"
#include "OptionVariableNames.h"

namespace loader_disk {

constexpr UINT32 START = 64, BLOCKS = 128;

inline sim::Bytes DiskImage(UINT32 Signature) { return sim::MbrImage(Signature, {{START, BLOCKS, 0x0C}}); }

inline sim::Bytes ShortForm(UINT32 Signature, const std::u16string &File) {
  return sim::path::Build({sim::MbrHdNode(Signature, 1, START, BLOCKS), sim::path::FileNode(File)});
}

// The installer's Boot#### for File on the disk of Signature, as other
// firmware writes it: active, no trailer.
inline sim::Bytes InstallerOption(UINT32 Signature, const std::u16string &File, const std::u16string &Description) {
  sim::Bytes Path = ShortForm(Signature, File);
  sim::Bytes Image = {1, 0, 0, 0, static_cast<UINT8>(Path.size()), static_cast<UINT8>(Path.size() >> 8)};
  for (char16_t Character : Description) {
    Image.insert(Image.end(), {static_cast<UINT8>(Character), 0});
  }
  Image.insert(Image.end(), {0, 0});
  Image.insert(Image.end(), Path.begin(), Path.end());
  return Image;
}

// PciRoot(0x0)/Pci(0x17,0x0)/Sata(Port,0xFFFF,0x0)/HD(1,MBR,Signature,0x40,0x80):
// the partition of a disk on the first controller, as "HDDP" holds it.
inline sim::Bytes PartitionPath(UINT16 Port, UINT32 Signature) {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(Port),
                           sim::MbrHdNode(Signature, 1, START, BLOCKS)});
}

// "HDDP" naming the partitions of the disks on Ports (disk i with the
// signature FirstSignature + i) in that order: the instances one after the
// other, each but the last ended by an end-of-instance node (0x7F/0x01).
inline sim::Bytes PartitionCache(const std::vector<UINT16> &Ports, UINT32 FirstSignature) {
  sim::Bytes Cache;
  for (UINT16 Port : Ports) {
    if (!Cache.empty()) {
      Cache[Cache.size() - 3] = 0x01;
    }
    sim::Bytes Instance = PartitionPath(Port, FirstSignature + Port);
    Cache.insert(Cache.end(), Instance.begin(), Instance.end());
  }
  return Cache;
}

// Every controller connected, as the boot manager has them by the time it
// refreshes or boots options.
inline void ConnectEverything(sim::Machine &M) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  M.BootServices()->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles);
  for (UINTN Index = 0; Index < Count; Index++) {
    M.BootServices()->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
  }
  M.BootServices()->FreePool(Handles);
}

constexpr int DISKS_PER_CONTROLLER = 16;

// Disks SATA disks; disk i has the signature FirstSignature + i, File on
// its EFI system partition, the installer's option Boot<i> ("Linux"), and
// BootOrder lists the options in disk order. Add the storage drivers first.
class LoaderDesktop {
 public:
  LoaderDesktop(sim::Machine &M, int Disks, UINT32 FirstSignature, const std::u16string &File) {
    sim::Bytes Order;
    for (int Index = 0; Index < Disks; Index++) {
      if (Index % DISKS_PER_CONTROLLER == 0) {
        AddController(M, Index / DISKS_PER_CONTROLLER);
      }
      auto Disk = std::make_shared<sim::Medium>();
      Disk->Data = DiskImage(FirstSignature + Index);
      auto Tree = std::make_shared<sim::FileTree>();
      Tree->AddFile(File, sim::Bytes(4096, 0x90));
      Disk->Volumes[1] = Tree;
      Controllers.back()->Attach("disk " + std::to_string(Index), Disk);
      Media.push_back(Disk);
      M.Variables().Put(BootOptionName(static_cast<UINT16>(Index)), gEfiGlobalVariableGuid, 7,
                        InstallerOption(FirstSignature + Index, File, u"Linux"));
      Order.insert(Order.end(), {static_cast<UINT8>(Index), static_cast<UINT8>(Index >> 8)});
    }
    M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, Order);
  }

  // Blocks read from all the disks.
  uint64_t BlocksRead() const {
    uint64_t Blocks = 0;
    for (const auto &Disk : Media) {
      Blocks += Disk->BlocksRead;
    }
    return Blocks;
  }

  std::vector<sim::StorageController *> Controllers;
  std::vector<std::shared_ptr<sim::Medium>> Media;

 private:
  // Eight functions to a PCI device: the ninth controller and later sit on
  // the next device numbers.
  void AddController(sim::Machine &M, int Number) {
    sim::PciFunction Function = sim::SataControllerFunction(static_cast<UINT8>(Number % 8));
    Function.Device = static_cast<UINT8>(Function.Device + Number / 8);
    Function.Name += " " + std::to_string(Number);
    Controllers.push_back(&M.Add<sim::StorageController>(Function));
  }
};

}  // namespace loader_disk

/** @file
  Test fixture for booting options: a board with a SATA controller at
  Pci(0x17,0) whose fixed disk carries a FAT volume with an x64 loader, the
  platform's boot lists allowing everything, the platform drivers the boot
  flow calls, and loaders that note what they see when they start.
**/
#pragma once

#include <functional>
#include <memory>

#include "support/BootFlowMachine.h"
#include "bootexec/BootOption.h"
#include "bootmodel/BootOrder.h"
#include "bootmodel/PlatformBootOrderTable.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/StorageController.h"

namespace boot_test {

// Where the fixed disk's loader lives on its volume.
inline constexpr const char16_t *kLoaderFile = u"\\EFI\\Vendor\\loader.efi";

// What a loader saw when it was started.
struct LoaderRun {
  Bytes LoadOptions;
  bool ParentHandleNull = false;
  Bytes BootCurrent;  // empty when absent
  size_t WatchdogCallsBefore = 0;
  std::vector<sim::PortWrite> KbcWrites;  // keyboard controller writes so far
  size_t ScreenClears = 0;                // ClearScreen calls so far this boot
};

// An x64 EFI application image of Size bytes; Tag makes images distinct.
Bytes LoaderImage(UINT8 Tag, size_t Size = 1024);

// The SATA controller at Pci(0x17,0).
sim::PciFunction SataFunction();

// The 104-byte platform list with these numbers, all enabled.
Bytes PlatformList(const std::vector<UINT16> &Numbers, bool ListEnabled = true, UINT8 EntryEnabled = 1);

class BootOptionMachine : public BootFlowMachine {
 public:
  // PciRoot(0)/Pci(0x17,0)/Sata(Port) and the same with a file node.
  static Bytes DiskPath(UINT16 Port = 0);
  static Bytes DiskFilePath(std::u16string_view File, UINT16 Port = 0);

 protected:
  void SetUp() override;
  void TearDown() override;
  // Boots again: entries made in the previous boot went with its pool.
  void StartDriver();

  // A loader at File on the fixed disk's volume; its runs are recorded.
  sim::ImageSpec &AddLoader(std::u16string_view File, UINT8 Tag, EFI_STATUS StartStatus = EFI_SUCCESS);
  // Registers an image for Data whose start is recorded in Runs.
  sim::ImageSpec &RegisterLoader(const std::string &Name, const Bytes &Data, EFI_STATUS StartStatus = EFI_SUCCESS);

  // An entry the test owns (freed at TearDown).
  BOOT_ENTRY &NewEntry(const std::u16string &Description, const Bytes &Path,
                       UINT32 Attributes = LOAD_OPTION_ACTIVE, const Bytes &OptionalData = {});
  // The entry stored as Boot#### and appended to BootOrder; returns its number.
  UINTN Store(BOOT_ENTRY &Entry);

  Bytes VariableBytes(const std::u16string &Name, const EFI_GUID &Guid = gEfiGlobalVariableGuid);

  std::shared_ptr<sim::FileTree> Volume = std::make_shared<sim::FileTree>();
  std::shared_ptr<sim::Medium> Disk = std::make_shared<sim::Medium>();
  std::vector<LoaderRun> Runs;
  sim::MessageDialogStandIn *Dialog = nullptr;
  sim::UserInteractionStandIn *Interaction = nullptr;
  sim::BootReturnNotifyStandIn *ReturnNotify = nullptr;

 private:
  std::vector<std::unique_ptr<BOOT_ENTRY>> Entries_;
};

}  // namespace boot_test

/** @file
  Simple file systems over in-memory trees. A FileTree is the content of one
  volume (directories and files, names compared without regard to case as
  on FAT); it survives resets. The file-system driver publishes the Simple
  File System protocol on every Block I/O handle whose volume has a tree.
  Opened files are File protocol instances of their own; the tree counts
  them, so a test sees every file the driver left open.

  The volume is read-only: opening for writing gives WRITE_PROTECTED.
  Reads follow the UEFI rules: at the end of a file a read returns 0 bytes,
  beyond it DEVICE_ERROR; a directory read returns one EFI_FILE_INFO per
  call; GetInfo answers BUFFER_TOO_SMALL with the size it needs.
**/
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/protocols/SimpleFileSystem.h"
#include "sim/Common.h"
#include "sim/DriverModel.h"

namespace sim {

struct FileEntry {
  std::u16string Name;
  bool Directory = false;
  Bytes Data;
  std::vector<std::shared_ptr<FileEntry>> Children;
  FileEntry *Parent = nullptr;
};

class FileTree {
 public:
  FileTree();
  // Adds a file (making the directories on its way) at a path such as
  // u"\\EFI\\BOOT\\BOOTX64.EFI".
  FileTree &AddFile(std::u16string_view Path, Bytes Data);
  FileTree &AddDirectory(std::u16string_view Path);
  // The entry at Path from Start (from the root when Path begins with '\').
  std::shared_ptr<FileEntry> Lookup(const std::shared_ptr<FileEntry> &Start, std::u16string_view Path) const;
  const std::shared_ptr<FileEntry> &Root() const { return Root_; }

  // Files opened and not yet closed, and opens so far.
  int OpenFiles = 0;
  uint64_t Opens = 0;
  // The volume carries the marker that the default-file search honours.
  bool Marked = false;

 private:
  std::shared_ptr<FileEntry> Make(std::u16string_view Path, bool Directory);
  std::shared_ptr<FileEntry> Root_;
};

// Publishes the file system of Tree on Handle for this boot.
VOID InstallFileSystem(Machine &M, EFI_HANDLE Handle, std::shared_ptr<FileTree> Tree);

// The platform's file-system driver: starts on Block I/O handles (ours) whose
// volume has a tree.
class FileSystemDriver : public SimDriver {
 public:
  std::string Name() const override { return "FatDxe"; }
  bool Supported(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) override;
  EFI_STATUS Start(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) override;
  // Takes the volume (and its marker) off the handle.
  EFI_STATUS Stop(Machine &M, EFI_HANDLE Controller) override;
};

}  // namespace sim

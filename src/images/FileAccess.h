/** @file
  Opened files of a Simple File System volume: an owner that closes a file
  when it goes out of scope, and the reads the boot paths share.
**/
#pragma once

#include "platform/Uefi.h"

class FILE_OWNER {
 public:
  FILE_OWNER() = default;
  FILE_OWNER(const FILE_OWNER &) = delete;
  FILE_OWNER &operator=(const FILE_OWNER &) = delete;
  ~FILE_OWNER() { Reset(); }

  EFI_FILE_PROTOCOL *Get() const { return File_; }
  explicit operator bool() const { return File_ != nullptr; }
  // Closes the file held and takes File.
  VOID Reset(EFI_FILE_PROTOCOL *File = nullptr) {
    if (File_ != nullptr && File_ != File) {
      File_->Close(File_);
    }
    File_ = File;
  }
  // Hands the open file to the caller, who now closes it.
  EFI_FILE_PROTOCOL *Release() {
    EFI_FILE_PROTOCOL *File = File_;
    File_ = nullptr;
    return File;
  }
  // For out-parameters: closes the file held and returns the slot.
  EFI_FILE_PROTOCOL **Out() {
    Reset();
    return &File_;
  }

 private:
  EFI_FILE_PROTOCOL *File_ = nullptr;
};

// Opens the root directory of the Simple File System on Handle.
EFI_STATUS OpenVolumeOfHandle(EFI_HANDLE Handle, FILE_OWNER *Root);

// The first Simple File System volume, in the firmware's handle order, for
// which Matches(Volume, Context) holds; null when there is none or the
// volumes cannot be listed.
typedef BOOLEAN (*VOLUME_MATCH)(EFI_HANDLE Volume, const VOID *Context);
EFI_HANDLE FindFirstVolume(VOLUME_MATCH Matches, const VOID *Context);

// Opens Name for reading relative to Directory.
EFI_STATUS OpenForReading(EFI_FILE_PROTOCOL *Directory, const CHAR16 *Name, FILE_OWNER *File);

// The file's EFI_FILE_INFO in new pool. The first call offers FirstSize
// bytes (0: a size query); on EFI_BUFFER_TOO_SMALL it is asked again with
// the size the file system reported. The block is never smaller than the
// record's fixed part, whatever the file system says.
EFI_STATUS GetFileInfo(EFI_FILE_PROTOCOL *File, UINTN FirstSize, EFI_FILE_INFO **Info);

// Reads Length bytes at the current position; anything shorter is
// EFI_LOAD_ERROR.
EFI_STATUS ReadExactly(EFI_FILE_PROTOCOL *File, UINTN Length, VOID *Buffer);

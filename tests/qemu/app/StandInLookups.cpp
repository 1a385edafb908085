/** @file
  Lookups shared by the check groups.
**/
#include "StandInLookups.h"

// Connects controllers and then answers questions about what they expose: files on a volume, and
// the ASF boot record. A volume is visible to VolumeHolds only once its file system protocol is
// installed, so callers looking for other disks connect first. Failed lookups come back as FALSE
// or null.
VOID ConnectEverything() {
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, Handles.Out()))) {
    return;
  }
  // The handle list is a snapshot; the recursive flag is what reaches child controllers created
  // along the way.
  for (UINTN Index = 0; Index < Count; Index++) {
    gBS->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
  }
}

BOOLEAN VolumeHolds(EFI_HANDLE Handle, const CHAR16 *File) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (EFI_ERROR(HandleProtocol(Handle, &FileSystem)) || EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root))) {
    return FALSE;
  }
  EFI_FILE_PROTOCOL *Found = nullptr;
  BOOLEAN Holds = !EFI_ERROR(Root->Open(Root, &Found, const_cast<CHAR16 *>(File), EFI_FILE_MODE_READ, 0));
  if (Holds) {
    Found->Close(Found);
  }
  Root->Close(Root);
  return Holds;
}

ASF_BOOT_OPTIONS *AsfRecord() {
  ASF_BOOT_OPTIONS_SERVICE *Service = nullptr;
  ASF_BOOT_OPTIONS *Record = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gAsfBootOptionsServiceGuid, nullptr, reinterpret_cast<VOID **>(&Service))) ||
      EFI_ERROR(Service->GetBootOptions(Service, &Record))) {
    return nullptr;
  }
  return Record;
}

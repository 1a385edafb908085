/** @file
  Files built into the firmware: firmware-volume file paths moved to the
  volume that really holds the file, and section reads from this driver's
  own volume or any other.
**/
#pragma once

#include "platform/Uefi.h"

// A path of exactly a memory-mapped node, a firmware-volume file node and
// the end names a file built into a volume. When a firmware volume answers
// for such a path, *Path is kept if that volume holds the file and freed and
// set to null if not. Otherwise the file node is tried on this driver's own
// volume, then on every other volume in order; the first that holds the file
// replaces *Path. When none does, and for a path of any other shape, *Path
// stays.
VOID FixupFvFilePath(EFI_DEVICE_PATH_PROTOCOL **Path);

// Node as a firmware-volume file node (4/6, long enough for its GUID), or
// null.
const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *AsFvFileNode(const EFI_DEVICE_PATH_PROTOCOL *Node);

// VolumePath followed by a firmware-volume file node for FileGuid, as a new
// path; null when there is no memory.
EFI_DEVICE_PATH_PROTOCOL *AppendFvFileNode(const EFI_DEVICE_PATH_PROTOCOL *VolumePath, const EFI_GUID *FileGuid);
// The firmware volume that answers for Path (in *Volume, null when none
// does) and the file node that follows its part of Path, or null when the
// rest of Path does not start with one.
const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *FvFileNodeOnPath(const EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE *Volume);
// The device handle this driver was loaded from (its firmware volume), or
// null.
EFI_HANDLE GetDriverFvHandle();

// Reads instance 0 of a section of a file on the firmware volume FvHandle
// into new pool. NOT_FOUND when the handle has no firmware volume; else the
// volume's status.
EFI_STATUS ReadFvSection(EFI_HANDLE FvHandle, const EFI_GUID *FileGuid, UINT8 SectionType, VOID **Buffer,
                         UINTN *Size, UINT32 *AuthStatus);

// The raw section of FileGuid from this driver's volume, else from the first
// other volume that has it; NOT_FOUND when none does.
EFI_STATUS ReadRawSectionFromAnyFv(const EFI_GUID *FileGuid, VOID **Buffer, UINTN *Size);

// The device path of FileGuid's PE32 image on the first volume (this
// driver's first) that holds it: the volume's path and a firmware-volume
// file node. On failure *Path is null and the status tells why.
EFI_STATUS GetFvFileDevicePath(const EFI_GUID *FileGuid, EFI_DEVICE_PATH_PROTOCOL **Path);

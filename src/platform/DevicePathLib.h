/** @file
  Device path facilities. A device path handed in from outside (a variable,
  a disk, another driver) is never trusted: `GetDevicePathSize` walks it
  checking every node and answers 0 for a malformed path, and the other
  operations build on that walk.

  A path is well formed when every node is at least 4 bytes long and the
  walk reaches the end-of-entire-path node 0x7F/0xFF (itself 4 bytes long).
  End-of-instance nodes 0x7F/0x01 separate the instances of a
  multi-instance path. `MaxSize` variants also refuse a path whose nodes run
  past the bytes the caller has and never read past them; MaxSize is always
  a bound (0 refuses every path). Use them on every path read from outside.
**/
#pragma once

#include "UefiSystemTable.h"

// Node accessors. Lengths are read unaligned, little-endian.
UINT8 DevicePathType(const EFI_DEVICE_PATH_PROTOCOL *Node);
UINT8 DevicePathSubType(const EFI_DEVICE_PATH_PROTOCOL *Node);
UINTN DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node);
VOID SetDevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Length);
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node);
// End of the whole path (0x7F/0xFF).
BOOLEAN IsDevicePathEnd(const EFI_DEVICE_PATH_PROTOCOL *Node);
// End of one instance (0x7F/0x01).
BOOLEAN IsDevicePathEndInstance(const EFI_DEVICE_PATH_PROTOCOL *Node);
// Either end node (type 0x7F).
BOOLEAN IsDevicePathEndType(const EFI_DEVICE_PATH_PROTOCOL *Node);
VOID SetDevicePathEndNode(EFI_DEVICE_PATH_PROTOCOL *Node);

// Validation and size. Size includes the end node; 0 for null or malformed.
BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize);
UINTN GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path);
// As GetDevicePathSize, but a path needing more than MaxSize bytes gives 0.
UINTN GetDevicePathSizeBounded(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize);

// Copies in new pool, null for null, malformed or out of memory.
EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);
// First followed by Second (the end node of First dropped); either may be
// null (an empty path stands in for it).
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *First,
                                           const EFI_DEVICE_PATH_PROTOCOL *Second);
// Path followed by one node.
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                               const EFI_DEVICE_PATH_PROTOCOL *Node);
// Path, an end-of-instance node, then Instance: a multi-instance path.
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathInstance(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                                   const EFI_DEVICE_PATH_PROTOCOL *Instance);
// Returns a copy of the instance at *Path (with an end-of-entire node) and
// its size in *InstanceSize (end node included), and moves *Path to the next
// instance or to null after the last; null when *Path is null or malformed.
EFI_DEVICE_PATH_PROTOCOL *GetNextDevicePathInstance(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *InstanceSize);
BOOLEAN IsDevicePathMultiInstance(const EFI_DEVICE_PATH_PROTOCOL *Path);
// A new node of the given type and length (header included), zero-filled.
EFI_DEVICE_PATH_PROTOCOL *CreateDeviceNode(UINT8 Type, UINT8 SubType, UINT16 Length);

// A media file-path node for FileName, followed by an end node.
EFI_DEVICE_PATH_PROTOCOL *FileDevicePathNode(const CHAR16 *FileName);
// The device path of Device followed by a file-path node for FileName; just
// the file-path node when Device is null or has no device path.
EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName);
// The Device Path protocol instance on Handle, or null; not a copy.
EFI_DEVICE_PATH_PROTOCOL *DevicePathFromHandle(EFI_HANDLE Handle);

// RAII owner of a pool device path.
#include "Pool.h"
using DevicePathPtr = PoolPtr<EFI_DEVICE_PATH_PROTOCOL>;

/** @file
  Device path nodes, validation and construction. Paths reach the driver
  from variables, disks and other drivers, so every operation starts from a
  walk that checks each node's length against the bytes available before it
  reads the node, and gives up (size 0) on anything malformed.
**/
#include "DevicePathLib.h"

#include "MemoryLib.h"
#include "ProtocolLookup.h"
#include "StringLib.h"

namespace {

constexpr UINTN NODE_HEADER_SIZE = sizeof(EFI_DEVICE_PATH_PROTOCOL);
constexpr UINTN END_NODE_SIZE = sizeof(EFI_DEVICE_PATH_PROTOCOL);
constexpr UINTN MAX_NODE_LENGTH = 0xFFFF;
constexpr UINTN NO_BOUND = ~static_cast<UINTN>(0);

const UINT8 *BytesOf(const EFI_DEVICE_PATH_PROTOCOL *Path) { return reinterpret_cast<const UINT8 *>(Path); }

// The size of the path including its end node, reading no byte at or past
// MaxSize: 0 when a node header does not fit, a node is shorter than its
// header or runs past the bound, or the end node is not the 4-byte form.
UINTN WalkDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize) {
  if (Path == nullptr) {
    return 0;
  }
  UINTN Size = 0;
  for (;;) {
    if (MaxSize - Size < NODE_HEADER_SIZE) {
      return 0;
    }
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(BytesOf(Path) + Size);
    const UINTN Length = DevicePathNodeLength(Node);
    if (Length < NODE_HEADER_SIZE || Length > MaxSize - Size) {
      return 0;
    }
    Size += Length;
    if (IsDevicePathEnd(Node)) {
      return Length == END_NODE_SIZE ? Size : 0;
    }
  }
}

// A new block holding Size bytes of Path without its end node, Extra bytes
// left for the caller, and the end-of-entire-path node.
EFI_DEVICE_PATH_PROTOCOL *CopyWithRoom(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Size, UINTN Extra) {
  const UINTN Body = Size - END_NODE_SIZE;
  auto *Copy = static_cast<UINT8 *>(AllocatePool(Body + Extra + END_NODE_SIZE));
  if (Copy == nullptr) {
    return nullptr;
  }
  CopyMem(Copy, Path, Body);
  SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy + Body + Extra));
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy);
}

// The size of Path, or of an empty path (a lone end node) when Path is null;
// 0 when Path is malformed.
UINTN SizeOrEmpty(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Path == nullptr ? END_NODE_SIZE : GetDevicePathSize(Path);
}

constexpr EFI_DEVICE_PATH_PROTOCOL EMPTY_PATH = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE,
                                                 {END_NODE_SIZE, 0}};

// Path (PathSize bytes; an empty path when null) with the Length bytes of
// Nodes put in before its end node, as a new path.
EFI_DEVICE_PATH_PROTOCOL *InsertBeforeEnd(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PathSize, const VOID *Nodes,
                                          UINTN Length) {
  EFI_DEVICE_PATH_PROTOCOL *Result = CopyWithRoom(Path != nullptr ? Path : &EMPTY_PATH, PathSize, Length);
  if (Result != nullptr) {
    CopyMem(reinterpret_cast<UINT8 *>(Result) + PathSize - END_NODE_SIZE, Nodes, Length);
  }
  return Result;
}

}  // namespace

UINT8 DevicePathType(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->Type; }
UINT8 DevicePathSubType(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->SubType; }
UINTN DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) { return ReadUnaligned16(Node->Length); }
VOID SetDevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Length) {
  WriteUnaligned16(Node->Length, static_cast<UINT16>(Length));
}

EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(BytesOf(Node)) +
                                                      DevicePathNodeLength(Node));
}

BOOLEAN IsDevicePathEndType(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->Type == END_DEVICE_PATH_TYPE; }
BOOLEAN IsDevicePathEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsDevicePathEndType(Node) && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}
BOOLEAN IsDevicePathEndInstance(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsDevicePathEndType(Node) && Node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE;
}

VOID SetDevicePathEndNode(EFI_DEVICE_PATH_PROTOCOL *Node) {
  Node->Type = END_DEVICE_PATH_TYPE;
  Node->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(Node, END_NODE_SIZE);
}

BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize) {
  return WalkDevicePath(Path, MaxSize) != 0;
}

UINTN GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) { return WalkDevicePath(Path, NO_BOUND); }

UINTN GetDevicePathSizeBounded(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize) {
  return WalkDevicePath(Path, MaxSize);
}

EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINTN Size = GetDevicePathSize(Path);
  if (Size == 0) {
    return nullptr;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Size, Path));
}

EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *First,
                                           const EFI_DEVICE_PATH_PROTOCOL *Second) {
  const UINTN FirstSize = SizeOrEmpty(First);
  const UINTN SecondSize = SizeOrEmpty(Second);
  if (FirstSize == 0 || SecondSize == 0) {
    return nullptr;
  }
  // Second's nodes without its end node (none when Second is null).
  return InsertBeforeEnd(First, FirstSize, Second, SecondSize - END_NODE_SIZE);
}

EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                               const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == nullptr) {
    return AppendDevicePath(Path, nullptr);
  }
  const UINTN PathSize = SizeOrEmpty(Path);
  const UINTN NodeLength = DevicePathNodeLength(Node);
  if (PathSize == 0 || NodeLength < NODE_HEADER_SIZE) {
    return nullptr;
  }
  return InsertBeforeEnd(Path, PathSize, Node, NodeLength);
}

EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathInstance(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                                   const EFI_DEVICE_PATH_PROTOCOL *Instance) {
  if (Path == nullptr) {
    return DuplicateDevicePath(Instance);
  }
  const UINTN PathSize = GetDevicePathSize(Path);
  const UINTN InstanceSize = GetDevicePathSize(Instance);
  if (PathSize == 0 || InstanceSize == 0) {
    return nullptr;
  }
  // Path's end node stays, turned into an end-of-instance node; Instance's
  // end node ends the whole path.
  auto *Result = static_cast<UINT8 *>(AllocatePool(PathSize + InstanceSize));
  if (Result == nullptr) {
    return nullptr;
  }
  CopyMem(Result, Path, PathSize);
  CopyMem(Result + PathSize, Instance, InstanceSize);
  Result[PathSize - END_NODE_SIZE + 1] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Result);
}

EFI_DEVICE_PATH_PROTOCOL *GetNextDevicePathInstance(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *InstanceSize) {
  if (InstanceSize != nullptr) {
    *InstanceSize = 0;
  }
  if (Path == nullptr || *Path == nullptr) {
    return nullptr;
  }
  // Checking the whole remaining path first makes the node walk below safe.
  if (GetDevicePathSize(*Path) == 0) {
    *Path = nullptr;
    return nullptr;
  }
  const EFI_DEVICE_PATH_PROTOCOL *End = *Path;
  while (!IsDevicePathEndType(End)) {
    End = NextDevicePathNode(End);
  }
  const UINTN Size = static_cast<UINTN>(BytesOf(End) - BytesOf(*Path)) + END_NODE_SIZE;
  EFI_DEVICE_PATH_PROTOCOL *Copy = CopyWithRoom(*Path, Size, 0);
  *Path = IsDevicePathEnd(End) ? nullptr : NextDevicePathNode(End);
  if (Copy != nullptr && InstanceSize != nullptr) {
    *InstanceSize = Size;
  }
  return Copy;
}

BOOLEAN IsDevicePathMultiInstance(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (GetDevicePathSize(Path) == 0) {
    return FALSE;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (IsDevicePathEndInstance(Node)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_DEVICE_PATH_PROTOCOL *CreateDeviceNode(UINT8 Type, UINT8 SubType, UINT16 Length) {
  if (Length < NODE_HEADER_SIZE) {
    return nullptr;
  }
  auto *Node = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateZeroPool(Length));
  if (Node == nullptr) {
    return nullptr;
  }
  Node->Type = Type;
  Node->SubType = SubType;
  SetDevicePathNodeLength(Node, Length);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *FileDevicePathNode(const CHAR16 *FileName) {
  if (FileName == nullptr) {
    return nullptr;
  }
  // Media / file path: the header, then the name with its null.
  const UINTN NameSize = StrSize(FileName);
  if (NameSize > MAX_NODE_LENGTH - FILEPATH_DEVICE_PATH_HEADER_SIZE) {
    return nullptr;
  }
  const UINTN NodeLength = FILEPATH_DEVICE_PATH_HEADER_SIZE + NameSize;
  auto *Node = static_cast<UINT8 *>(AllocatePool(NodeLength + END_NODE_SIZE));
  if (Node == nullptr) {
    return nullptr;
  }
  auto *Header = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node);
  Header->Type = MEDIA_DEVICE_PATH;
  Header->SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(Header, NodeLength);
  CopyMem(Node + FILEPATH_DEVICE_PATH_HEADER_SIZE, FileName, NameSize);
  SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node + NodeLength));
  return Header;
}

EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName) {
  DevicePathPtr FileNode(FileDevicePathNode(FileName));
  if (!FileNode) {
    return nullptr;
  }
  const EFI_DEVICE_PATH_PROTOCOL *DevicePath = Device != nullptr ? DevicePathFromHandle(Device) : nullptr;
  if (DevicePath == nullptr) {
    return FileNode.Release();
  }
  return AppendDevicePath(DevicePath, FileNode.Get());
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathFromHandle(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = nullptr;
  if (Handle == nullptr || EFI_ERROR(HandleProtocol(Handle, &DevicePath))) {
    return nullptr;
  }
  return DevicePath;
}

/** @file
  Node searches over device paths that may come from outside (a variable, a
  disk, another driver). Each search first checks that the path is well
  formed, so a walk never leaves the path's bytes; a malformed path has no
  nodes.
**/
#pragma once

#include "platform/Uefi.h"

// An end node (of an instance or of the whole path) is a bare header.
constexpr UINTN PATH_END_NODE_LENGTH = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// The first node of the given type and subtype before Path's first end node,
// or null (also for a null or malformed path).
const EFI_DEVICE_PATH_PROTOCOL *FindPathNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType);

// TRUE when Path's first node has the given type and subtype.
BOOLEAN PathStartsWith(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType);

// Bytes of Path before its first end node; 0 for a null or malformed path.
UINTN PathLengthWithoutEnd(const EFI_DEVICE_PATH_PROTOCOL *Path);

// The number of nodes before Path's first end node; 0 when malformed.
UINTN CountPathNodes(const EFI_DEVICE_PATH_PROTOCOL *Path);

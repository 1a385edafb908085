/** @file
  Expansion of short-form hard-drive paths (a hard-drive media node naming a
  partition by its signature, then the file path) into the full device path
  of the partition, with the "HDDP" cache of recently matched partitions.
**/
#pragma once

#include "platform/Uefi.h"

// "HDDP": full partition paths that matched recently, most recent first.
constexpr EFI_GUID gHddpCacheGuid = {0xFAB7E9E1, 0x39DD, 0x4F2B, {0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE}};
inline constexpr const CHAR16 *HDDP_VARIABLE_NAME = u"HDDP";
constexpr UINTN HDDP_MAX_INSTANCES = 12;

// TRUE when the Size stored bytes form one well-formed multi-instance path:
// every node at least a header long and inside the stored size, the walk
// ending with a bare end-of-path node. A cache that is not is deleted.
BOOLEAN IsWellFormedHddpCache(const UINT8 *Data, UINTN Size);

// *Path holds a short form that begins with a hard-drive node. Tries the
// cached partitions first, then connects everything and scans the Block I/O
// handles. On return *Path holds the full path (new pool) or null; the short
// form has been freed either way.
VOID ExpandShortHdPath(EFI_DEVICE_PATH_PROTOCOL **Path);

// As ExpandShortHdPath, but consults only the cache: no connection, no
// variable write. On a match the short form is freed and *Path holds the
// full path; otherwise *Path is set to null and the short form stays the
// caller's.
VOID ExpandShortHdPathFromCache(EFI_DEVICE_PATH_PROTOCOL **Path);

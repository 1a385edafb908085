/** @file
  Expansion of short-form hard-drive paths (a hard-drive media node naming a
  partition by its signature, then the file path) into the full device path
  of the partition, with the "HDDP" cache of recently matched partitions.
**/
#pragma once

#include "platform/DevicePathLib.h"
#include "platform/Uefi.h"

// "HDDP": full partition paths that matched recently, most recent first.
inline constexpr EFI_GUID gHddpCacheGuid = {0xFAB7E9E1, 0x39DD, 0x4F2B, {0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE}};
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

// Short forms expanded many at a time, by a pass over the stored options
// (the boot option refresh). "HDDP" is read once, at the first lookup; the
// scan connects everything and lists the Block I/O handles once, at the
// first lookup the cache cannot answer. These lookups are not boots: a
// cached partition that matches keeps its place (the move to the front
// belongs to the boot that uses it), and a partition found by the scan is
// remembered behind the cached ones, never pushing one of them out.
class SHORT_FORM_LOOKUP {
 public:
  // FOR_BOOT is the lookup of the one short form a boot uses
  // (ExpandShortHdPath): a cached partition that matches moves to the
  // front, and the scan looks at the Block I/O handles one by one up to the
  // first match, which goes first in the cache at once.
  enum PURPOSE { FOR_REFRESH, FOR_BOOT };

  explicit SHORT_FORM_LOOKUP(PURPOSE Purpose = FOR_REFRESH) : Purpose_(Purpose) {}
  SHORT_FORM_LOOKUP(const SHORT_FORM_LOOKUP &) = delete;
  SHORT_FORM_LOOKUP &operator=(const SHORT_FORM_LOOKUP &) = delete;

  // As ExpandShortHdPath: the cached partitions and those this lookup has
  // found, each taken only when it can be connected, then the scan. A
  // malformed cache is deleted. *Path holds the full path or null; the
  // short form has been freed.
  VOID Expand(EFI_DEVICE_PATH_PROTOCOL **Path);
  // As ExpandShortHdPathFromCache, over the cached partitions and those this
  // lookup has found: connects nothing, writes nothing.
  VOID ExpandFromKnown(EFI_DEVICE_PATH_PROTOCOL **Path);
  // Writes the cache once when partitions were found while it held fewer
  // than 12: they join it behind the cached ones, up to 12 in all.
  VOID SaveLearned();

 private:
  VOID LoadCache();
  VOID ListPartitions();
  VOID Learn(const EFI_DEVICE_PATH_PROTOCOL *Partition);
  const EFI_DEVICE_PATH_PROTOCOL *PartitionAt(UINTN Index);
  EFI_DEVICE_PATH_PROTOCOL *ExpandByScan(const EFI_DEVICE_PATH_PROTOCOL *Short);

  PURPOSE Purpose_;

  DevicePathPtr Known_;  // the cache as read, then the partitions found
  UINTN CachedInstances_ = 0;
  BOOLEAN CacheLoaded_ = FALSE;
  BOOLEAN Malformed_ = FALSE;
  BOOLEAN Learned_ = FALSE;
  BOOLEAN Listed_ = FALSE;
  // The Block I/O handles' paths; a boot's lookup keeps the handles
  // themselves.
  PoolPtr<VOID *> Partitions_;
  UINTN PartitionCount_ = 0;
};

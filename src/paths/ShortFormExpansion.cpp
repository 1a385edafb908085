/** @file
  ExpandShortHdPath and ExpandShortHdPathFromCache: the "HDDP" cache first,
  then a scan of every Block I/O handle after connecting all controllers;
  and SHORT_FORM_LOOKUP, the same for many short forms in one pass (a boot's
  expansion is a lookup made for it).
**/
#include "paths/ShortFormExpansion.h"

#include "paths/DevicePathConnect.h"
#include "platform/PathInstances.h"
#include "platform/PathNodes.h"
#include "platform/protocols/BlockIo.h"

// The cache is kept with the attributes it is created with. A rewrite with
// other attributes would be refused by the variable services, and the
// most-recent-first order would then never persist.
constexpr UINT32 HDDP_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The walk that every path the driver reads goes through, bounded by the
// stored size.
BOOLEAN IsWellFormedHddpCache(const UINT8 *Data, UINTN Size) {
  return IsDevicePathValid(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Data), Size);
}

// The cache, or null when it is absent, unreadable or malformed (*Malformed
// tells the last case apart).
static EFI_DEVICE_PATH_PROTOCOL *ReadCache(BOOLEAN *Malformed) {
  *Malformed = FALSE;
  PoolPtr<UINT8> Data;
  UINTN Size = 0;
  if (EFI_ERROR(
          ReadVariableToPool(HDDP_VARIABLE_NAME, &gHddpCacheGuid, reinterpret_cast<VOID **>(Data.Out()), &Size))) {
    return nullptr;
  }
  if (!IsWellFormedHddpCache(Data.Get(), Size)) {
    *Malformed = TRUE;
    return nullptr;
  }
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Data.Release());
}

// Write failures leave the old cache; the expansion does not depend on it.
static VOID WriteCache(const EFI_DEVICE_PATH_PROTOCOL *Cache) {
  gRT->SetVariable(HDDP_VARIABLE_NAME, &gHddpCacheGuid, HDDP_ATTRIBUTES, GetDevicePathSize(Cache), Cache);
}

// A malformed cache is deleted; the next partition found starts a new one.
static VOID DeleteCache() { gRT->SetVariable(HDDP_VARIABLE_NAME, &gHddpCacheGuid, 0, 0, nullptr); }

// Full path of the partition Partition for the short form Short: the
// partition's path followed by Short's file path part.
static EFI_DEVICE_PATH_PROTOCOL *JoinFilePart(const EFI_DEVICE_PATH_PROTOCOL *Partition,
                                              const EFI_DEVICE_PATH_PROTOCOL *Short) {
  return AppendDevicePath(Partition, NextDevicePathNode(Short));
}

// Ends the path after its Limit-th instance, dropping the older ones.
static VOID KeepInstances(EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit) {
  UINTN Instance = 1;
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (!IsDevicePathEndInstance(Node)) {
      continue;
    }
    if (Instance == Limit) {
      SetDevicePathEndNode(Node);
      return;
    }
    Instance++;
  }
}

// Writes Updated, a new path taken over, as the cache: at most 12 of its
// instances, the older ones dropped. Nothing when it could not be built.
static VOID WriteCacheTaking(EFI_DEVICE_PATH_PROTOCOL *Updated) {
  DevicePathPtr Cache(Updated);
  if (!Cache) {
    return;
  }
  KeepInstances(Cache.Get(), HDDP_MAX_INSTANCES);
  WriteCache(Cache.Get());
}

// Cache order is most recent first: Partition first, then Rest (the cache
// without it; null when nothing else is left).
static VOID WriteCacheWithFirst(const EFI_DEVICE_PATH_PROTOCOL *Partition, const EFI_DEVICE_PATH_PROTOCOL *Rest) {
  WriteCacheTaking(Rest != nullptr ? AppendDevicePathInstance(Partition, Rest) : DuplicateDevicePath(Partition));
}

// Instance moves to the front, and any instance equal to it over the
// shorter length goes. A cache stored longer than the limit (by other
// firmware) is cut back to it.
static VOID MoveToFront(EFI_DEVICE_PATH_PROTOCOL *Cache, const EFI_DEVICE_PATH_PROTOCOL *Instance) {
  DevicePathPtr Rest(RemovePathInstance(Cache, Instance));
  WriteCacheWithFirst(Instance, Rest.Get());
}

// The first instance of Cache that carries Short's signature and, when
// Connect is set, can be connected; null when none qualifies. *Index is its
// place in the cache, counting from 0.
static EFI_DEVICE_PATH_PROTOCOL *FindCachedPartition(EFI_DEVICE_PATH_PROTOCOL *Cache,
                                                     const EFI_DEVICE_PATH_PROTOCOL *Short, BOOLEAN Connect,
                                                     UINTN *Index) {
  EFI_DEVICE_PATH_PROTOCOL *Found = nullptr;
  UINTN Seen = 0;
  ForEachPathInstance(Cache, [&](DevicePathPtr &Instance, UINTN) {
    *Index = Seen++;
    if (MatchHardDriveNode(Instance.Get(), Short) &&
        (!Connect || !EFI_ERROR(ConnectDevicePath(Instance.Get(), nullptr)))) {
      Found = Instance.Release();
      return TRUE;
    }
    return FALSE;
  });
  return Found;
}

// Puts a partition found by the scan first in the cache; Cached tells
// whether the cache holds it already.
static VOID RememberPartition(EFI_DEVICE_PATH_PROTOCOL *Cache, const EFI_DEVICE_PATH_PROTOCOL *Partition,
                              BOOLEAN Cached) {
  if (Cached) {
    MoveToFront(Cache, Partition);
  } else {
    WriteCacheWithFirst(Partition, Cache);
  }
}

VOID ExpandShortHdPath(EFI_DEVICE_PATH_PROTOCOL **Path) {
  SHORT_FORM_LOOKUP Lookup(SHORT_FORM_LOOKUP::FOR_BOOT);
  Lookup.Expand(Path);
}

// *Path, a short form, becomes its partition in Known joined with its file
// path; null (the short form left to the caller) when Known has none.
static VOID ExpandFromInstances(EFI_DEVICE_PATH_PROTOCOL *Known, EFI_DEVICE_PATH_PROTOCOL **Path) {
  UINTN Index = 0;
  DevicePathPtr Partition(FindCachedPartition(Known, *Path, FALSE, &Index));
  EFI_DEVICE_PATH_PROTOCOL *Full = Partition ? JoinFilePart(Partition.Get(), *Path) : nullptr;
  if (Full != nullptr) {
    FreePool(*Path);
  }
  *Path = Full;
}

VOID ExpandShortHdPathFromCache(EFI_DEVICE_PATH_PROTOCOL **Path) {
  if (Path == nullptr || *Path == nullptr) {
    return;
  }
  BOOLEAN Malformed = FALSE;
  DevicePathPtr Cache(ReadCache(&Malformed));
  ExpandFromInstances(Cache.Get(), Path);
}

// ---------------------------------------------------------------------------
// Many lookups in one pass.
// ---------------------------------------------------------------------------

static UINTN CountInstances(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    return 0;
  }
  UINTN Count = 1;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    Count += IsDevicePathEndInstance(Node) ? 1 : 0;
  }
  return Count;
}

VOID SHORT_FORM_LOOKUP::LoadCache() {
  if (CacheLoaded_) {
    return;
  }
  CacheLoaded_ = TRUE;
  Known_.Reset(ReadCache(&Malformed_));
  CachedInstances_ = CountInstances(Known_.Get());
}

// Everything connected and the Block I/O handles listed, once per lookup:
// the handles do not change while the lookups run. The refresh reads all
// their paths at once, for its many lookups; a boot reads them one by one
// as its scan goes, and stops at the first match.
VOID SHORT_FORM_LOOKUP::ListPartitions() {
  if (Listed_) {
    return;
  }
  Listed_ = TRUE;
  ConnectAllControllers();
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  // A failed search lists no handles.
  LocateHandlesByProtocol(gEfiBlockIoProtocolGuid, &Count, Handles.Out());
  if (Count == 0) {
    return;
  }
  if (Purpose_ == FOR_BOOT) {
    Partitions_.Reset(Handles.Release());
    PartitionCount_ = Count;
    return;
  }
  Partitions_.Reset(static_cast<VOID **>(AllocateZeroPool(Count * sizeof(VOID *))));
  if (!Partitions_) {
    return;
  }
  PartitionCount_ = Count;
  for (UINTN Index = 0; Index < Count; Index++) {
    Partitions_[Index] = DevicePathFromHandle(Handles[Index]);
  }
}

const EFI_DEVICE_PATH_PROTOCOL *SHORT_FORM_LOOKUP::PartitionAt(UINTN Index) {
  return Purpose_ == FOR_BOOT ? DevicePathFromHandle(Partitions_[Index])
                              : static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Partitions_[Index]);
}

// A partition found by the scan and not yet known joins the known ones,
// behind them.
VOID SHORT_FORM_LOOKUP::Learn(const EFI_DEVICE_PATH_PROTOCOL *Partition) {
  // With nothing known yet, the partition alone.
  EFI_DEVICE_PATH_PROTOCOL *Grown = AppendDevicePathInstance(Known_.Get(), Partition);
  if (Grown != nullptr) {
    Known_.Reset(Grown);
    Learned_ = TRUE;
  }
}

// The first partition the scan finds, in the order the firmware lists the
// Block I/O handles, that carries Short's signature, joined with Short's
// file path. A boot puts it first in the cache; the refresh's lookups add
// it to the known ones.
EFI_DEVICE_PATH_PROTOCOL *SHORT_FORM_LOOKUP::ExpandByScan(const EFI_DEVICE_PATH_PROTOCOL *Short) {
  ListPartitions();
  for (UINTN Scan = 0; Scan < PartitionCount_; Scan++) {
    const EFI_DEVICE_PATH_PROTOCOL *Found = PartitionAt(Scan);
    // A handle without a device path matches nothing.
    if (!MatchHardDriveNode(Found, Short)) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Full = JoinFilePart(Found, Short);
    BOOLEAN Known = PathHasInstance(Known_.Get(), Found);
    if (Purpose_ == FOR_BOOT) {
      RememberPartition(Known_.Get(), Found, Known);
    } else if (!Known) {
      Learn(Found);
    }
    return Full;
  }
  return nullptr;
}

VOID SHORT_FORM_LOOKUP::Expand(EFI_DEVICE_PATH_PROTOCOL **Path) {
  if (Path == nullptr) {
    return;
  }
  DevicePathPtr Short(*Path);
  *Path = nullptr;
  if (!Short) {
    return;
  }
  LoadCache();
  if (Malformed_) {
    DeleteCache();
    Malformed_ = FALSE;
  }
  UINTN Index = 0;
  DevicePathPtr Partition(FindCachedPartition(Known_.Get(), Short.Get(), TRUE, &Index));
  if (Partition) {
    *Path = JoinFilePart(Partition.Get(), Short.Get());
    if (Purpose_ == FOR_REFRESH) {
      return;
    }
    // A boot uses the partition: it moves to the front. A path that could
    // not be joined is looked for by the scan.
    if (Index != 0) {
      MoveToFront(Known_.Get(), Partition.Get());
    }
    if (*Path != nullptr) {
      return;
    }
  }
  *Path = ExpandByScan(Short.Get());
}

VOID SHORT_FORM_LOOKUP::ExpandFromKnown(EFI_DEVICE_PATH_PROTOCOL **Path) {
  if (Path == nullptr || *Path == nullptr) {
    return;
  }
  LoadCache();
  ExpandFromInstances(Known_.Get(), Path);
}

VOID SHORT_FORM_LOOKUP::SaveLearned() {
  if (!Learned_ || CachedInstances_ >= HDDP_MAX_INSTANCES) {
    return;
  }
  // Tried once: a copy that could not be made writes nothing.
  WriteCacheTaking(DuplicateDevicePath(Known_.Get()));
  Learned_ = FALSE;
}

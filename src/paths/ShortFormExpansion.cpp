/** @file
  ExpandShortHdPath and ExpandShortHdPathFromCache: the "HDDP" cache first,
  then a scan of every Block I/O handle after connecting all controllers.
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

BOOLEAN IsWellFormedHddpCache(const UINT8 *Data, UINTN Size) {
  UINTN Offset = 0;
  while (Size - Offset >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Data + Offset);
    UINTN Length = DevicePathNodeLength(Node);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Size - Offset) {
      return FALSE;
    }
    if (IsDevicePathEnd(Node)) {
      return Length == PATH_END_NODE_LENGTH;
    }
    Offset += Length;
  }
  return FALSE;
}

// The cache, or null when it is absent, unreadable or malformed (*Malformed
// tells the last case apart).
static EFI_DEVICE_PATH_PROTOCOL *ReadCache(BOOLEAN *Malformed) {
  *Malformed = FALSE;
  PoolPtr<UINT8> Data;
  UINTN Size = 0;
  VOID *Raw = nullptr;
  if (EFI_ERROR(ReadVariableToPool(HDDP_VARIABLE_NAME, &gHddpCacheGuid, &Raw, &Size))) {
    return nullptr;
  }
  Data.Reset(static_cast<UINT8 *>(Raw));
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

// Full path of the partition Partition for the short form Short: the
// partition's path followed by Short's file path part.
static EFI_DEVICE_PATH_PROTOCOL *JoinFilePart(const EFI_DEVICE_PATH_PROTOCOL *Partition,
                                              const EFI_DEVICE_PATH_PROTOCOL *Short) {
  return AppendDevicePath(Partition, NextDevicePathNode(Short));
}

// Cache order is most recent first: Instance moves to the front, and any
// instance equal to it over the shorter length goes.
static VOID MoveToFront(EFI_DEVICE_PATH_PROTOCOL *Cache, const EFI_DEVICE_PATH_PROTOCOL *Instance) {
  DevicePathPtr Rest(RemovePathInstance(Cache, Instance));
  DevicePathPtr Updated(Rest ? AppendDevicePathInstance(Instance, Rest.Get()) : DuplicateDevicePath(Instance));
  if (Updated) {
    WriteCache(Updated.Get());
  }
}

// The first cached partition that carries Short's signature and can be
// connected, joined with Short's file path; null when none qualifies.
static EFI_DEVICE_PATH_PROTOCOL *ExpandWithCache(EFI_DEVICE_PATH_PROTOCOL *Cache,
                                                 const EFI_DEVICE_PATH_PROTOCOL *Short) {
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Cache;
  for (BOOLEAN First = TRUE; Cursor != nullptr; First = FALSE) {
    UINTN InstanceSize = 0;
    DevicePathPtr Instance(GetNextDevicePathInstance(&Cursor, &InstanceSize));
    if (!Instance) {
      return nullptr;
    }
    if (!MatchHardDriveNode(Instance.Get(), Short) || EFI_ERROR(ConnectDevicePath(Instance.Get(), nullptr))) {
      continue;
    }
    DevicePathPtr Full(JoinFilePart(Instance.Get(), Short));
    if (!First) {
      MoveToFront(Cache, Instance.Get());
    }
    return Full.Release();
  }
  return nullptr;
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

// Puts a partition found by the scan first in the cache.
static VOID RememberPartition(EFI_DEVICE_PATH_PROTOCOL *Cache, const EFI_DEVICE_PATH_PROTOCOL *Partition) {
  EFI_DEVICE_PATH_PROTOCOL *Rest = Cache;
  DevicePathPtr Trimmed;
  if (Cache != nullptr && PathHasInstance(Cache, Partition)) {
    Trimmed.Reset(RemovePathInstance(Cache, Partition));
    Rest = Trimmed.Get();
  }
  DevicePathPtr Updated(Rest != nullptr ? AppendDevicePathInstance(Partition, Rest) : DuplicateDevicePath(Partition));
  if (!Updated) {
    return;
  }
  KeepInstances(Updated.Get(), HDDP_MAX_INSTANCES);
  WriteCache(Updated.Get());
}

// Connects everything and takes the first Block I/O handle, in the order the
// firmware returns them, whose partition carries Short's signature.
static EFI_DEVICE_PATH_PROTOCOL *ExpandByScan(EFI_DEVICE_PATH_PROTOCOL *Cache, const EFI_DEVICE_PATH_PROTOCOL *Short) {
  ConnectAllControllers();
  UINTN Count = 0;
  PoolPtr<EFI_HANDLE> Handles;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, Handles.Out()))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Partition = DevicePathFromHandle(Handles[Index]);
    if (Partition == nullptr || !MatchHardDriveNode(Partition, Short)) {
      continue;
    }
    DevicePathPtr Full(JoinFilePart(Partition, Short));
    RememberPartition(Cache, Partition);
    return Full.Release();
  }
  return nullptr;
}

VOID ExpandShortHdPath(EFI_DEVICE_PATH_PROTOCOL **Path) {
  if (Path == nullptr) {
    return;
  }
  DevicePathPtr Short(*Path);
  *Path = nullptr;
  if (!Short) {
    return;
  }
  BOOLEAN Malformed = FALSE;
  DevicePathPtr Cache(ReadCache(&Malformed));
  if (Malformed) {
    gRT->SetVariable(HDDP_VARIABLE_NAME, &gHddpCacheGuid, 0, 0, nullptr);
  }
  DevicePathPtr Full(ExpandWithCache(Cache.Get(), Short.Get()));
  if (!Full) {
    Full.Reset(ExpandByScan(Cache.Get(), Short.Get()));
  }
  *Path = Full.Release();
}

VOID ExpandShortHdPathFromCache(EFI_DEVICE_PATH_PROTOCOL **Path) {
  if (Path == nullptr || *Path == nullptr) {
    return;
  }
  BOOLEAN Malformed = FALSE;
  DevicePathPtr Cache(ReadCache(&Malformed));
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Cache.Get();
  while (Cursor != nullptr) {
    UINTN InstanceSize = 0;
    DevicePathPtr Instance(GetNextDevicePathInstance(&Cursor, &InstanceSize));
    if (!Instance) {
      break;
    }
    if (!MatchHardDriveNode(Instance.Get(), *Path)) {
      continue;
    }
    DevicePathPtr Full(JoinFilePart(Instance.Get(), *Path));
    if (!Full) {
      break;
    }
    FreePool(*Path);
    *Path = Full.Release();
    return;
  }
  *Path = nullptr;
}

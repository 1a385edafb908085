/** @file
  The handle database of one boot: handles with their protocol interfaces
  in installation order, open information (OpenProtocol, HandleProtocol,
  CloseProtocol), protocol-notify registrations, and the lookups the
  firmware offers (LocateHandle in all three search types, LocateProtocol,
  LocateDevicePath by longest prefix, ProtocolsPerHandle,
  OpenProtocolInformation).
**/
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "sim/Common.h"

namespace sim {

class Machine;
struct SimEvent;

struct OpenRecord {
  EFI_HANDLE Agent = nullptr;
  EFI_HANDLE Controller = nullptr;
  UINT32 Attributes = 0;
  UINT32 Count = 0;
};

struct ProtocolRecord {
  const EFI_GUID *Guid = nullptr;  // interned: stays valid for the boot
  VOID *Interface = nullptr;
  uint64_t Number = 0;             // installation order across the database
  std::vector<OpenRecord> Opens;
};

struct HandleRecord {
  uint64_t Number = 0;
  bool Alive = true;
  std::string Name;                // for messages: what the test called it
  std::vector<ProtocolRecord> Protocols;
  ProtocolRecord *Find(const EFI_GUID &Guid);
};

struct NotifyRegistration {
  EFI_GUID Guid{};
  SimEvent *Event = nullptr;
  std::deque<HandleRecord *> NewHandles;  // installed since, not yet located
  bool Active = true;
};

class HandleDatabase {
 public:
  explicit HandleDatabase(Machine &Owner) : Machine_(Owner) {}

  // --- services ---
  EFI_STATUS Install(EFI_HANDLE *Handle, const EFI_GUID *Guid, EFI_INTERFACE_TYPE Type, VOID *Interface);
  EFI_STATUS Uninstall(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface);
  EFI_STATUS Reinstall(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *OldInterface, VOID *NewInterface);
  // Up to two pairs then a null GUID; all or nothing.
  EFI_STATUS InstallMultiple(EFI_HANDLE *Handle, const EFI_GUID *Guid1, VOID *Interface1, const EFI_GUID *Guid2,
                             VOID *Interface2, const VOID *Terminator);
  EFI_STATUS UninstallMultiple(EFI_HANDLE Handle, const EFI_GUID *Guid1, VOID *Interface1, const EFI_GUID *Guid2,
                               VOID *Interface2, const VOID *Terminator);
  EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID **Interface);
  EFI_STATUS Open(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID **Interface, EFI_HANDLE Agent, EFI_HANDLE Controller,
                  UINT32 Attributes);
  EFI_STATUS Close(EFI_HANDLE Handle, const EFI_GUID *Guid, EFI_HANDLE Agent, EFI_HANDLE Controller);
  EFI_STATUS OpenInformation(EFI_HANDLE Handle, const EFI_GUID *Guid, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries,
                             UINTN *Count);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Guids, UINTN *Count);
  EFI_STATUS RegisterNotify(const EFI_GUID *Guid, EFI_EVENT Event, VOID **Registration);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key, UINTN *BufferSize,
                          EFI_HANDLE *Buffer);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key, UINTN *Count,
                                EFI_HANDLE **Buffer);
  EFI_STATUS LocateProtocol(const EFI_GUID *Guid, VOID *Registration, VOID **Interface);
  EFI_STATUS LocateDevicePath(const EFI_GUID *Guid, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *Device);

  // --- for the simulator, device models and tests ---
  HandleRecord *Find(EFI_HANDLE Handle);
  EFI_HANDLE Create(std::string Name);
  // Handles in creation order; with Guid, those carrying it in installation
  // order of that protocol.
  std::vector<EFI_HANDLE> Handles(const EFI_GUID *Guid = nullptr);
  VOID *Interface(EFI_HANDLE Handle, const EFI_GUID &Guid);
  // Handles that opened a protocol of Controller BY_CHILD_CONTROLLER.
  std::vector<EFI_HANDLE> Children(EFI_HANDLE Controller);
  EFI_HANDLE FindByDevicePath(const Bytes &Path);
  std::string NameOf(EFI_HANDLE Handle);
  void ForgetEvent(SimEvent *Event);
  const EFI_GUID *Intern(const EFI_GUID &Guid);

 private:
  std::vector<EFI_HANDLE> Search(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key, bool Take);
  NotifyRegistration *FindRegistration(VOID *Key);
  void NotifyInstalled(HandleRecord &Handle, const EFI_GUID &Guid);
  EFI_STATUS Remove(HandleRecord &Handle, const EFI_GUID &Guid, VOID *Interface);

  Machine &Machine_;
  std::deque<std::unique_ptr<HandleRecord>> Handles_;  // dead ones stay, so handles are never reused
  std::deque<std::unique_ptr<NotifyRegistration>> Registrations_;
  std::unordered_set<const void *> Live_;
  std::deque<EFI_GUID> Guids_;
  uint64_t NextNumber_ = 1;
};

}  // namespace sim

/** @file
  The handle database: installation, open information, notifications and
  the lookups.
**/
#include "sim/HandleDatabase.h"

#include <algorithm>
#include <cstring>

#include "sim/Machine.h"

namespace sim {

namespace {

// Keeps the simulated UEFI handle database: callers install interfaces on handles, open and close
// them, and look them up by GUID, by registration or by device path. A handle is the address of
// its HandleRecord, and membership in Live_ decides whether such a pointer may be used, which is
// why services resolve handles through Find. Installing draws numbers from NextNumber_, which
// later order the lookups, and feeds the notify queues that Search drains. Removal and exclusive
// opens call out to disconnect drivers, so protocol pointers taken before such a call have to be
// looked up again after it.
constexpr UINT32 BY_DRIVER = EFI_OPEN_PROTOCOL_BY_DRIVER;
constexpr UINT32 EXCLUSIVE = EFI_OPEN_PROTOCOL_EXCLUSIVE;

// Install, Remove and Reinstall all build the reason here, so HandOver and TakeBack get identical
// text for the same GUID.
std::string ProtocolReason(const EFI_GUID &Guid) { return "protocol " + GuidText(Guid); }

}  // namespace

// Compares GUIDs by value. The result points into the Protocols vector, so adding or erasing a
// protocol on this handle invalidates it.
ProtocolRecord *HandleRecord::Find(const EFI_GUID &Guid) {
  for (ProtocolRecord &Protocol : Protocols) {
    if (*Protocol.Guid == Guid) {
      return &Protocol;
    }
  }
  return nullptr;
}

// The pointer value is checked against Live_ before the cast, so a stale or foreign handle gives
// null without being dereferenced.
HandleRecord *HandleDatabase::Find(EFI_HANDLE Handle) {
  if (Handle == nullptr || Live_.count(Handle) == 0) {
    return nullptr;
  }
  return static_cast<HandleRecord *>(Handle);
}

// The new handle is live at once but carries no protocol yet. Alive and Live_ start in step here,
// and Remove has to clear both together.
EFI_HANDLE HandleDatabase::Create(std::string Name) {
  auto Record = std::make_unique<HandleRecord>();
  Record->Number = NextNumber_++;
  Record->Name = std::move(Name);
  EFI_HANDLE Handle = Record.get();
  Live_.insert(Handle);
  Handles_.push_back(std::move(Record));
  return Handle;
}

// Scans Handles_ instead of Live_, so a handle that has already died can still be named in
// messages. An unnamed record with Number 7 becomes "handle#7".
std::string HandleDatabase::NameOf(EFI_HANDLE Handle) {
  for (auto &Record : Handles_) {
    if (Record.get() == Handle) {
      return Record->Name.empty() ? "handle#" + std::to_string(Record->Number) : Record->Name;
    }
  }
  return Handle == nullptr ? "null" : "unknown handle";
}

// Equal GUIDs share one stored copy. Guids_ has to stay a deque or similar: appending to a deque
// leaves references to its elements valid, while a growing vector would leave every
// ProtocolRecord::Guid dangling.
const EFI_GUID *HandleDatabase::Intern(const EFI_GUID &Guid) {
  for (const EFI_GUID &Known : Guids_) {
    if (Known == Guid) {
      return &Known;
    }
  }
  Guids_.push_back(Guid);
  return &Guids_.back();
}

// The sort key depends on the question: the handle's own number without a GUID, the protocol's
// number with one. If A is created before B but the protocol goes onto B first, Handles() gives A,
// B and Handles(Guid) gives B, A.
std::vector<EFI_HANDLE> HandleDatabase::Handles(const EFI_GUID *Guid) {
  std::vector<std::pair<uint64_t, EFI_HANDLE>> Ordered;
  for (auto &Record : Handles_) {
    if (!Record->Alive) {
      continue;
    }
    if (Guid == nullptr) {
      Ordered.emplace_back(Record->Number, Record.get());
    } else if (ProtocolRecord *Protocol = Record->Find(*Guid)) {
      Ordered.emplace_back(Protocol->Number, Record.get());
    }
  }
  // Numbers come from one counter and never tie, so the sort does not fall back to comparing
  // addresses and the order is the same on every run.
  std::sort(Ordered.begin(), Ordered.end());
  std::vector<EFI_HANDLE> Out;
  for (auto &[Number, Handle] : Ordered) {
    Out.push_back(Handle);
  }
  return Out;
}

// Null means a dead handle, an absent protocol or a protocol installed with a null interface. Use
// HandleRecord::Find where these must be told apart.
VOID *HandleDatabase::Interface(EFI_HANDLE Handle, const EFI_GUID &Guid) {
  HandleRecord *Record = Find(Handle);
  ProtocolRecord *Protocol = Record == nullptr ? nullptr : Record->Find(Guid);
  return Protocol == nullptr ? nullptr : Protocol->Interface;
}

std::vector<EFI_HANDLE> HandleDatabase::Children(EFI_HANDLE Controller) {
  std::vector<EFI_HANDLE> Out;
  HandleRecord *Record = Find(Controller);
  if (Record == nullptr) {
    return Out;
  }
  for (ProtocolRecord &Protocol : Record->Protocols) {
    for (OpenRecord &Open : Protocol.Opens) {
      // An open record can outlive the child handle it names, so liveness is checked here. A child
      // that opened two protocols of the controller is listed once.
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 && Find(Open.Controller) != nullptr &&
          std::find(Out.begin(), Out.end(), Open.Controller) == Out.end()) {
        Out.push_back(Open.Controller);
      }
    }
  }
  return Out;
}

EFI_HANDLE HandleDatabase::FindByDevicePath(const Bytes &Path) {
  for (EFI_HANDLE Handle : Handles(&gEfiDevicePathProtocolGuid)) {
    auto *Installed = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface(Handle, gEfiDevicePathProtocolGuid));
    // The whole path has to match byte for byte, unlike the prefix match in LocateDevicePath. With
    // several matches the earliest installed one wins.
    if (path::Copy(Installed) == Path) {
      return Handle;
    }
  }
  return nullptr;
}

// Works in two passes. All matching queues receive the handle before the first event is signalled,
// and the walk over Registrations_ is finished by then, so code set off by a signal can add a
// registration without invalidating the loop.
void HandleDatabase::NotifyInstalled(HandleRecord &Handle, const EFI_GUID &Guid) {
  std::vector<SimEvent *> ToSignal;
  for (auto &Registration : Registrations_) {
    if (Registration->Active && Registration->Guid == Guid) {
      Registration->NewHandles.push_back(&Handle);
      ToSignal.push_back(Registration->Event);
    }
  }
  for (SimEvent *Event : ToSignal) {
    Machine_.Events().Signal(Event);
  }
}

EFI_STATUS HandleDatabase::Install(EFI_HANDLE *Handle, const EFI_GUID *Guid, EFI_INTERFACE_TYPE Type,
                                   VOID *Interface) {
  if (Handle == nullptr || Guid == nullptr || Type != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *Record = nullptr;
  if (*Handle != nullptr) {
    Record = Find(*Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // A handle holds at most one interface per GUID, which is what lets Find(Guid) return a single
    // record.
    if (Record->Find(*Guid) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    // Install has no error return after this point, so a freshly created handle is not left behind
    // without a protocol.
    Record = static_cast<HandleRecord *>(Create(""));
    *Handle = Record;
  }
  ProtocolRecord Protocol;
  Protocol.Guid = Intern(*Guid);
  Protocol.Interface = Interface;
  // Handles and protocols share the counter: the first install into an empty database gives the
  // handle number 1 and its protocol number 2.
  Protocol.Number = NextNumber_++;
  Record->Protocols.push_back(std::move(Protocol));
  // A null interface is allowed and simply marks the handle with the GUID; there is no memory to
  // hand over.
  if (Interface != nullptr) {
    Machine_.Pool().HandOver(Interface, ProtocolReason(*Guid));
  }
  // Comes last so that whoever is notified can already find the interface on the handle.
  NotifyInstalled(*Record, *Guid);
  return EFI_SUCCESS;
}

// Both the GUID and the interface pointer must match. The pool and the record are touched only
// after the drivers have been asked to stop and no blocking open is left, so a refusal leaves the
// protocol installed.
EFI_STATUS HandleDatabase::Remove(HandleRecord &Handle, const EFI_GUID &Guid, VOID *Interface) {
  ProtocolRecord *Protocol = Handle.Find(Guid);
  if (Protocol == nullptr || Protocol->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  // Drivers managing the handle through this protocol are stopped first;
  // one that will not stop keeps the protocol in place.
  std::vector<EFI_HANDLE> Agents;
  // The agents are copied out first because disconnecting a driver can change Opens while it would
  // still be iterated.
  for (OpenRecord &Open : Protocol->Opens) {
    if ((Open.Attributes & BY_DRIVER) != 0) {
      Agents.push_back(Open.Agent);
    }
  }
  for (EFI_HANDLE Agent : Agents) {
    Machine_.Drivers().Disconnect(&Handle, Agent, nullptr);
  }
  // Disconnect may have added or removed protocols on this handle, so the earlier pointer is no
  // longer usable.
  Protocol = Handle.Find(Guid);
  if (Protocol == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Only driver and exclusive opens block removal. Records of other kinds, such as
  // BY_HANDLE_PROTOCOL, disappear together with the protocol.
  for (OpenRecord &Open : Protocol->Opens) {
    if ((Open.Attributes & (BY_DRIVER | EXCLUSIVE)) != 0) {
      return EFI_ACCESS_DENIED;
    }
  }
  if (Interface != nullptr) {
    Machine_.Pool().TakeBack(Interface, ProtocolReason(Guid));
  }
  // The pointer distance gives the index: for the third protocol it is 2.
  Handle.Protocols.erase(Handle.Protocols.begin() + (Protocol - Handle.Protocols.data()));
  // A handle dies with its last protocol. The record stays in Handles_, so notify queues that
  // still point at it remain readable until Search drops the entry.
  if (Handle.Protocols.empty()) {
    Handle.Alive = false;
    Live_.erase(&Handle);
  }
  return EFI_SUCCESS;
}

// An unknown handle or null GUID is an invalid parameter, while a GUID and interface pair that is
// not on the handle comes back from Remove as EFI_NOT_FOUND.
EFI_STATUS HandleDatabase::Uninstall(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface) {
  HandleRecord *Record = Find(Handle);
  if (Record == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Remove(*Record, *Guid, Interface);
}

// Swaps the interface inside the existing record, which keeps its Number and therefore its place
// in Handles(Guid).
EFI_STATUS HandleDatabase::Reinstall(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *OldInterface,
                                     VOID *NewInterface) {
  HandleRecord *Record = Find(Handle);
  if (Record == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolRecord *Protocol = Record->Find(*Guid);
  if (Protocol == nullptr || Protocol->Interface != OldInterface) {
    return EFI_NOT_FOUND;
  }
  // Taking back precedes handing over because old and new may be the same pointer, which then has
  // to end up handed over.
  if (OldInterface != nullptr) {
    Machine_.Pool().TakeBack(OldInterface, ProtocolReason(*Guid));
  }
  if (NewInterface != nullptr) {
    Machine_.Pool().HandOver(NewInterface, ProtocolReason(*Guid));
  }
  Protocol->Interface = NewInterface;
  // Registrations treat a reinstall like a new install, so the handle is queued again for each one
  // on this GUID.
  NotifyInstalled(*Record, *Guid);
  return EFI_SUCCESS;
}

namespace {

// Holds the caller's pointers without owning them, so it is good only for the duration of the
// call.
struct Pair {
  const EFI_GUID *Guid;
  VOID *Interface;
};

// The pairs of the fixed-parameter form, up to the first null GUID.
std::vector<Pair> CollectPairs(Machine &Owner, const EFI_GUID *Guid1, VOID *Interface1, const EFI_GUID *Guid2,
                               VOID *Interface2, const VOID *Terminator) {
  std::vector<Pair> Pairs;
  // An empty list is not an error: the callers then loop over nothing and return success, provided
  // their handle argument is valid.
  if (Guid1 == nullptr) {
    return Pairs;
  }
  Pairs.push_back({Guid1, Interface1});
  if (Guid2 == nullptr) {
    return Pairs;
  }
  Pairs.push_back({Guid2, Interface2});
  // Looked at only when both pairs are used; after an earlier null GUID the remaining arguments
  // are ignored.
  if (Terminator != nullptr) {
    Owner.Fail("InstallMultipleProtocolInterfaces: more than two pairs, or the list is not ended by a null GUID");
  }
  return Pairs;
}

}  // namespace

EFI_STATUS HandleDatabase::InstallMultiple(EFI_HANDLE *Handle, const EFI_GUID *Guid1, VOID *Interface1,
                                           const EFI_GUID *Guid2, VOID *Interface2, const VOID *Terminator) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<Pair> Pairs = CollectPairs(Machine_, Guid1, Interface1, Guid2, Interface2, Terminator);
  // A second handle with a device path that is already installed is refused.
  for (const Pair &Item : Pairs) {
    if (*Item.Guid == gEfiDevicePathProtocolGuid && Item.Interface != nullptr &&
        FindByDevicePath(path::Copy(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Item.Interface))) != nullptr) {
      return EFI_ALREADY_STARTED;
    }
  }
  // Notifications wait until every interface is in place.
  EFI_TPL Old = Machine_.Events().Raise(TPL_NOTIFY);
  // Install writes a newly created handle through Handle, so the caller's value is saved to be put
  // back on failure.
  EFI_HANDLE Original = *Handle;
  EFI_STATUS Status = EFI_SUCCESS;
  // Counts the pairs installed so far, and on failure is also the index of the pair that failed.
  size_t Done = 0;
  for (; Done < Pairs.size(); Done++) {
    Status = Install(Handle, Pairs[Done].Guid, EFI_NATIVE_INTERFACE, Pairs[Done].Interface);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    // Undoes in reverse order. If the second pair fails, Done is 1 and only index 0 is removed; if
    // the first fails, the loop does not run. Pair Undo is still installed when its turn comes, so
    // the handle is live and Find returns its record.
    for (size_t Undo = Done; Undo-- > 0;) {
      Remove(*Find(*Handle), *Pairs[Undo].Guid, Pairs[Undo].Interface);
    }
    for (auto &Registration : Registrations_) {
      std::erase(Registration->NewHandles, static_cast<HandleRecord *>(*Handle));
    }
    *Handle = Original;
  }
  // Success and failure both pass through here, so the raised level does not outlast the call.
  Machine_.Events().Restore(Old);
  return Status;
}

EFI_STATUS HandleDatabase::UninstallMultiple(EFI_HANDLE Handle, const EFI_GUID *Guid1, VOID *Interface1,
                                             const EFI_GUID *Guid2, VOID *Interface2, const VOID *Terminator) {
  HandleRecord *Record = Find(Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<Pair> Pairs = CollectPairs(Machine_, Guid1, Interface1, Guid2, Interface2, Terminator);
  // Checks all pairs before touching any, so a wrong GUID or pointer in the second pair does not
  // cost the first one.
  for (const Pair &Item : Pairs) {
    ProtocolRecord *Protocol = Record->Find(*Item.Guid);
    if (Protocol == nullptr || Protocol->Interface != Item.Interface) {
      return EFI_INVALID_PARAMETER;
    }
  }
  for (size_t Done = 0; Done < Pairs.size(); Done++) {
    if (EFI_ERROR(Remove(*Record, *Pairs[Done].Guid, Pairs[Done].Interface))) {
      // Puts back what was already removed, last one first. Install needs an address, hence the
      // copy, and since that is not null no new handle is created. Each restored protocol draws a
      // new Number and so moves to the end of Handles(Guid).
      for (size_t Undo = Done; Undo-- > 0;) {
        EFI_HANDLE Again = Handle;
        Install(&Again, Pairs[Undo].Guid, EFI_NATIVE_INTERFACE, Pairs[Undo].Interface);
      }
      // The cause is not passed on: even EFI_ACCESS_DENIED from Remove is reported as an invalid
      // parameter.
      return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_SUCCESS;
}

// The core image is the agent and there is no controller, so repeated calls share one open record
// and only raise its Count.
EFI_STATUS HandleDatabase::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID **Interface) {
  return Open(Handle, Guid, Interface, Machine_.CoreImageHandle(), nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

// Checks arguments and attribute rules first, then conflicts with existing holds, and records the
// open last. *Interface is cleared early, so most failures leave it null; EFI_ALREADY_STARTED is
// the error that still delivers the interface.
EFI_STATUS HandleDatabase::Open(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID **Interface, EFI_HANDLE Agent,
                                EFI_HANDLE Controller, UINT32 Attributes) {
  // A test open only asks whether the protocol is there: it accepts a null Interface, never writes
  // through it and leaves no open record.
  bool Test = Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  if (Guid == nullptr || (!Test && Interface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Interface != nullptr && !Test) {
    *Interface = nullptr;
  }
  HandleRecord *Record = Find(Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Matches the complete value rather than single bits, so any other combination of flags ends in
  // the default branch.
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      // A handle cannot be recorded as its own child.
      if (Find(Agent) == nullptr || Find(Controller) == nullptr || Handle == Controller) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case BY_DRIVER:
    case BY_DRIVER | EXCLUSIVE:
    case EXCLUSIVE:
      if (Find(Agent) == nullptr || Find(Controller) == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    // Agent and Controller are not checked for these, so they may be null or unknown.
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  ProtocolRecord *Protocol = Record->Find(*Guid);
  if (Protocol == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Only opens that claim the protocol can conflict; the others skip to the recording step.
  if ((Attributes & (BY_DRIVER | EXCLUSIVE)) != 0) {
    for (OpenRecord &Open : Protocol->Opens) {
      bool Managed = (Open.Attributes & (BY_DRIVER | EXCLUSIVE)) != 0;
      // The agent alone decides here, whatever the controller. The open is not counted again.
      if (Managed && Open.Agent == Agent) {
        if (!Test) {
          *Interface = Protocol->Interface;
        }
        return EFI_ALREADY_STARTED;
      }
      // Another driver's hold: exclusive ones always win, and a plain
      // BY_DRIVER open does not take over.
      if (Managed && ((Open.Attributes & EXCLUSIVE) != 0 || (Attributes & EXCLUSIVE) == 0)) {
        // If another agent holds BY_DRIVER, a BY_DRIVER request is denied, but one with EXCLUSIVE
        // goes on to disconnect that agent. If the hold is exclusive, both requests are denied.
        return EFI_ACCESS_DENIED;
      }
    }
    if ((Attributes & EXCLUSIVE) != 0) {
      // Collected first because Disconnect can change Opens. The holds found here belong to other
      // agents and are not exclusive, since the loop above returned for the rest.
      std::vector<EFI_HANDLE> Others;
      for (OpenRecord &Open : Protocol->Opens) {
        if ((Open.Attributes & BY_DRIVER) != 0) {
          Others.push_back(Open.Agent);
        }
      }
      for (EFI_HANDLE Other : Others) {
        Machine_.Drivers().Disconnect(Handle, Other, nullptr);
      }
      // The disconnect may have moved or removed the protocol. Record itself can still be read
      // even if the handle died, because its memory stays in Handles_.
      Protocol = Record->Find(*Guid);
      if (Protocol == nullptr) {
        return EFI_UNSUPPORTED;
      }
      // A driver that did not stop keeps its hold, and the exclusive open fails.
      for (OpenRecord &Open : Protocol->Opens) {
        if ((Open.Attributes & BY_DRIVER) != 0) {
          return EFI_ACCESS_DENIED;
        }
      }
    }
  }
  if (!Test) {
    *Interface = Protocol->Interface;
  }
  if (Test) {
    return EFI_SUCCESS;
  }
  // Opens with the same agent, controller and attributes share a record: three identical calls
  // leave one entry with Count 3.
  for (OpenRecord &Open : Protocol->Opens) {
    if (Open.Agent == Agent && Open.Controller == Controller && Open.Attributes == Attributes) {
      Open.Count++;
      return EFI_SUCCESS;
    }
  }
  Protocol->Opens.push_back({Agent, Controller, Attributes, 1});
  return EFI_SUCCESS;
}

// The agent has to be a live handle, and so does the controller unless it is null.
EFI_STATUS HandleDatabase::Close(EFI_HANDLE Handle, const EFI_GUID *Guid, EFI_HANDLE Agent, EFI_HANDLE Controller) {
  HandleRecord *Record = Find(Handle);
  if (Record == nullptr || Guid == nullptr || Find(Agent) == nullptr ||
      (Controller != nullptr && Find(Controller) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolRecord *Protocol = Record->Find(*Guid);
  if (Protocol == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Attributes and Count play no part, so a single close drops every record of this agent and
  // controller pair, however many opens they stand for.
  size_t Removed = std::erase_if(Protocol->Opens, [&](const OpenRecord &Open) {
    return Open.Agent == Agent && Open.Controller == Controller;
  });
  return Removed == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::OpenInformation(EFI_HANDLE Handle, const EFI_GUID *Guid,
                                           EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  HandleRecord *Record = Find(Handle);
  if (Record == nullptr || Guid == nullptr || Entries == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolRecord *Protocol = Record->Find(*Guid);
  if (Protocol == nullptr) {
    return EFI_NOT_FOUND;
  }
  // A buffer comes back even for no entries, as the firmware does.
  size_t Slots = std::max<size_t>(Protocol->Opens.size(), 1);
  // With no opens one slot is allocated while *Count becomes 0. The outputs are written only after
  // the allocation succeeded.
  auto *Buffer = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      Machine_.AllocateForCaller(Slots * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY), "OpenProtocolInformation"));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Entries are copies, so later opens and closes do not show in the caller's buffer.
  for (size_t Index = 0; Index < Protocol->Opens.size(); Index++) {
    const OpenRecord &Open = Protocol->Opens[Index];
    Buffer[Index] = {Open.Agent, Open.Controller, Open.Attributes, Open.Count};
  }
  *Entries = Buffer;
  *Count = Protocol->Opens.size();
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Guids, UINTN *Count) {
  HandleRecord *Record = Find(Handle);
  if (Record == nullptr || Guids == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Buffer = static_cast<EFI_GUID **>(
      Machine_.AllocateForCaller(Record->Protocols.size() * sizeof(EFI_GUID *), "ProtocolsPerHandle"));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The array holds pointers to the interned GUIDs, not copies. They stay valid after an uninstall
  // because Guids_ never shrinks, and the caller must not free them one by one.
  for (size_t Index = 0; Index < Record->Protocols.size(); Index++) {
    Buffer[Index] = const_cast<EFI_GUID *>(Record->Protocols[Index].Guid);
  }
  *Guids = Buffer;
  *Count = Record->Protocols.size();
  return EFI_SUCCESS;
}

// The address of the registration serves as the caller's search key. Only installs from now on are
// queued; handles that already carry the protocol are not.
EFI_STATUS HandleDatabase::RegisterNotify(const EFI_GUID *Guid, EFI_EVENT Event, VOID **Registration) {
  if (Guid == nullptr || Registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SimEvent *Found = Machine_.Events().Find(Event);
  if (Found == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Created = std::make_unique<NotifyRegistration>();
  Created->Guid = *Guid;
  Created->Event = Found;
  *Registration = Created.get();
  Registrations_.push_back(std::move(Created));
  return EFI_SUCCESS;
}

// Key is only compared and not dereferenced, so any pointer can be looked up. A deactivated
// registration counts as unknown.
NotifyRegistration *HandleDatabase::FindRegistration(VOID *Key) {
  for (auto &Registration : Registrations_) {
    if (Registration.get() == Key && Registration->Active) {
      return Registration.get();
    }
  }
  return nullptr;
}

// The registration is switched off instead of erased, so its address cannot become the key of a
// later one. NotifyInstalled skips it from then on and no longer uses the event pointer.
void HandleDatabase::ForgetEvent(SimEvent *Event) {
  for (auto &Registration : Registrations_) {
    if (Registration->Event == Event) {
      Registration->Active = false;
      Registration->NewHandles.clear();
    }
  }
}

// For a registration this gives at most one handle, the oldest still usable. With Take false the
// handle stays queued, which lets callers peek first and consume once they can deliver.
std::vector<EFI_HANDLE> HandleDatabase::Search(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key,
                                               bool Take) {
  if (Type == AllHandles) {
    return Handles();
  }
  if (Type == ByProtocol) {
    return Handles(Guid);
  }
  NotifyRegistration *Registration = FindRegistration(Key);
  std::vector<EFI_HANDLE> Out;
  // With a dead handle, A and B queued, a peek drops the dead one and returns A, leaving A and B;
  // a following take returns A again and leaves B.
  while (Registration != nullptr && !Registration->NewHandles.empty()) {
    HandleRecord *Next = Registration->NewHandles.front();
    // The handle may have died or lost the protocol since it was queued. Such entries are dropped
    // even on a peek.
    bool Usable = Find(Next) != nullptr && Next->Find(Registration->Guid) != nullptr;
    if (Usable) {
      Out.push_back(Next);
    }
    if (!Usable || Take) {
      Registration->NewHandles.pop_front();
    }
    if (Usable) {
      break;
    }
  }
  return Out;
}

EFI_STATUS HandleDatabase::LocateHandle(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key,
                                        UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (BufferSize == nullptr || Type > ByProtocol || (Type == ByProtocol && Guid == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Type == ByRegisterNotify && FindRegistration(Key) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Peeks only, so a call that fails on the buffer size does not lose the notification.
  std::vector<EFI_HANDLE> Found = Search(Type, Guid, Key, false);
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  // With 8-byte handles, three matches need 24 bytes: a size of 16 fails and is set to 24 for the
  // retry.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Checked after the size, so a query with size 0 and a null buffer still learns the size it
  // needs.
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The buffer is known to fit now, so the peeked handle is removed from the queue.
  if (Type == ByRegisterNotify) {
    Search(Type, Guid, Key, true);
  }
  std::copy(Found.begin(), Found.end(), Buffer);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key,
                                              UINTN *Count, EFI_HANDLE **Buffer) {
  if (Count == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = 0;
  *Buffer = nullptr;
  // The outputs are already cleared, so every error from here on leaves a count of 0 and a null
  // buffer.
  if (Type > ByProtocol || (Type == ByProtocol && Guid == nullptr) ||
      (Type == ByRegisterNotify && FindRegistration(Key) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found = Search(Type, Guid, Key, false);
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  auto *Array = static_cast<EFI_HANDLE *>(Machine_.AllocateForCaller(Found.size() * sizeof(EFI_HANDLE),
                                                                     "LocateHandleBuffer"));
  if (Array == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Consumed only after the allocation succeeded; running out of memory leaves the handle queued.
  if (Type == ByRegisterNotify) {
    Search(Type, Guid, Key, true);
  }
  std::copy(Found.begin(), Found.end(), Array);
  *Count = Found.size();
  *Buffer = Array;
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::LocateProtocol(const EFI_GUID *Guid, VOID *Registration, VOID **Interface) {
  if (Guid == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  std::vector<EFI_HANDLE> Found;
  if (Registration != nullptr) {
    if (FindRegistration(Registration) == nullptr) {
      return EFI_NOT_FOUND;
    }
    // Takes at once, as there is no buffer that could turn out too small.
    Found = Search(ByRegisterNotify, Guid, Registration, true);
  } else {
    // In installation order, so the first installed interface is the one returned.
    Found = Handles(Guid);
  }
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  *Interface = this->Interface(Found.front(), *Guid);
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::LocateDevicePath(const EFI_GUID *Guid, EFI_DEVICE_PATH_PROTOCOL **Path,
                                            EFI_HANDLE *Device) {
  if (Guid == nullptr || Path == nullptr || *Path == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Only the first instance of a multi-instance path takes part in the match.
  std::optional<size_t> SourceSize = path::FirstInstanceSize(*Path);
  if (!SourceSize) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Source = reinterpret_cast<const uint8_t *>(*Path);
  EFI_HANDLE Best = nullptr;
  size_t BestSize = 0;
  for (EFI_HANDLE Handle : Handles(Guid)) {
    auto *Installed = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface(Handle, gEfiDevicePathProtocolGuid));
    std::optional<size_t> Size = path::Size(Installed);
    if (!Size) {
      continue;
    }
    // The handle's whole path, without its end node, must start the source.
    size_t Length = *Size - sizeof(EFI_DEVICE_PATH_PROTOCOL);
    // The length test has to come first: it keeps memcmp from reading past the source instance.
    if (Length > *SourceSize || std::memcmp(Source, Installed, Length) != 0) {
      continue;
    }
    // The longest prefix wins, and the strict comparison keeps the earlier installed handle on a
    // tie. The null test lets a path of only an end node, with Length 0, become a candidate. If
    // installed paths of 16 and 22 bytes both match, their lengths are 12 and 18, so the second
    // wins and *Path moves on by 18 bytes.
    if (Best == nullptr || Length > BestSize) {
      Best = Handle;
      BestSize = Length;
    }
  }
  // Nothing has been written yet, so *Path and *Device keep the caller's values.
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Device = Best;
  *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<uint8_t *>(Source + BestSize));
  return EFI_SUCCESS;
}

}  // namespace sim

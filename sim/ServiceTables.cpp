/** @file
  The EFIAPI entry points of the boot services, runtime services and DXE
  services tables. Each one finds the current machine, records the call in
  the trace and hands it to the part of the machine that implements it.
  Members the simulator does not implement answer EFI_UNSUPPORTED and are
  recorded as unsupported calls.
**/
#include "sim/ServiceTables.h"

#include <cstring>
#include <type_traits>

#include "sim/Machine.h"

namespace sim {

namespace {

// Gives firmware code under simulation callable entry points that forward to the current Machine.
// Three Fill functions clear a table and then point its members either at a function here or at a
// generated stub that records the call and declines it. An entry point first goes through Serving,
// which throws SimulationError unless a boot is running. It then records the service name and key
// arguments, and only after that acts, so the trace holds the call even when it fails or does not
// return. Some services check for an injected fault between those two steps, and a few small ones,
// such as GetTime and CopyMem, do their work here.
Machine &Serving() {
  Machine &M = Machine::Current();
  if (!M.Booted()) {
    throw SimulationError("a firmware service was called while no boot is running (after a reset?)");
  }
  return M;
}

// The primary template stays undefined, so a table member that is not an EFIAPI function pointer
// fails to compile instead of getting a stub of the wrong shape.
template <typename Tag, typename Fn>
struct Unsupported;

// Takes the member's pointer type apart, so that the stub has exactly the signature of its slot.
// Tag makes each slot a separate instantiation; without it, members with equal signatures would
// share one function and could not record their own names.
template <typename Tag, typename R, typename... A>
struct Unsupported<Tag, R(EFIAPI *)(A...)> {
  // The parameters are unnamed because they are ignored. Output parameters therefore keep whatever
  // the caller put there.
  static R EFIAPI Call(A...) {
    Serving().RecordUnsupported(Tag::Name());
    // The branch is picked at compile time from the return type: EFI_STATUS gives EFI_UNSUPPORTED,
    // another non-void type gives its zero value, and void just returns.
    if constexpr (std::is_same_v<R, EFI_STATUS>) {
      return EFI_UNSUPPORTED;
    } else if constexpr (!std::is_void_v<R>) {
      return R{};
    }
  }
};

// Each use opens its own scope, so each struct Tag is a distinct type even though the name
// repeats. The name comes from the member's spelling: LEAVE_UNSUPPORTED(Table, SetTime) records
// "SetTime". It is returned by a function because a local class cannot have static data members.
#define LEAVE_UNSUPPORTED(Table, Member)                                   \
  do {                                                                     \
    struct Tag {                                                           \
      static const char *Name() { return #Member; }                          \
    };                                                                     \
    (Table).Member = &Unsupported<Tag, decltype((Table).Member)>::Call;    \
  } while (0)

// A null GUID is printed as text rather than dereferenced, so a call with a bad argument can still
// be recorded and passed on to the code that picks its status.
std::string GuidArg(const EFI_GUID *Guid) { return Guid == nullptr ? "null" : GuidText(*Guid); }

// Shows the event's number instead of its handle value, which keeps the text readable and lets
// entries about the same event be matched. A handle that Find does not know is still printable.
std::string EventArg(Machine &M, EFI_EVENT Event) {
  SimEvent *Found = M.Events().Find(Event);
  return Found == nullptr ? "unknown event" : "event#" + std::to_string(Found->Number);
}

// The event's number exists only once Create has returned, so it is appended to the entry recorded
// before the call: "... tpl=8" becomes "... tpl=8 -> event#3". AmendLast changes the newest entry,
// so nothing else may be recorded in between. On an error *Event is not read and the entry stays
// as it was.
EFI_STATUS NameCreatedEvent(Machine &M, EFI_STATUS Status, EFI_EVENT *Event) {
  if (!EFI_ERROR(Status)) {
    M.Trace().AmendLast(" -> " + EventArg(M, *Event));
  }
  return Status;
}

// Shared by GetVariable and SetVariable so that their trace entries begin alike, with the name as
// UTF-8 followed by the GUID text.
std::string VariableArg(const CHAR16 *Name, const EFI_GUID *Guid) {
  return Utf8(WideString(Name)) + " " + GuidArg(Guid);
}

// ---------------------------------------------------------------------------
// Boot services.
// ---------------------------------------------------------------------------
EFI_TPL EFIAPI RaiseTpl(EFI_TPL NewTpl) {
  Machine &M = Serving();
  M.Record("RaiseTPL", std::to_string(NewTpl));
  // By the UEFI contract this is the previous level, which the caller later hands to RestoreTPL.
  return M.Events().Raise(NewTpl);
}

VOID EFIAPI RestoreTpl(EFI_TPL OldTpl) {
  Machine &M = Serving();
  M.Record("RestoreTPL", std::to_string(OldTpl));
  M.Events().Restore(OldTpl);
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  Machine &M = Serving();
  M.Record("AllocatePool", "size=" + std::to_string(Size));
  return M.AllocatePoolService(Type, Size, Buffer);
}

EFI_STATUS EFIAPI FreePool(VOID *Buffer) {
  Machine &M = Serving();
  M.Record("FreePool");
  return M.FreePoolService(Buffer);
}

EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                              EFI_EVENT *Event) {
  Machine &M = Serving();
  M.Record("CreateEvent", "type=" + Hex(Type) + " tpl=" + std::to_string(NotifyTpl));
  // The nullptr is the event group. CreateEvent and CreateEventEx share one implementation, and
  // this one names no group.
  return NameCreatedEvent(M, M.Events().Create(Type, NotifyTpl, Notify, Context, nullptr, Event), Event);
}

EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, const VOID *Context,
                                const EFI_GUID *Group, EFI_EVENT *Event) {
  Machine &M = Serving();
  M.Record("CreateEventEx", "type=" + Hex(Type) + " tpl=" + std::to_string(NotifyTpl) + " group=" + GuidArg(Group));
  // CreateEventEx declares its context const while Create takes a plain pointer, so the cast only
  // bridges the two signatures.
  return NameCreatedEvent(M, M.Events().Create(Type, NotifyTpl, Notify, const_cast<VOID *>(Context), Group, Event),
                          Event);
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  Machine &M = Serving();
  M.Record("SetTimer", EventArg(M, Event) + " type=" + std::to_string(Type) + " time=" + std::to_string(TriggerTime));
  return M.Events().SetTimer(Event, Type, TriggerTime);
}

EFI_STATUS EFIAPI WaitForEvent(UINTN Count, EFI_EVENT *Events, UINTN *Index) {
  Machine &M = Serving();
  // Only the count is traced. The Events array is not read here, so checking it is left to Wait.
  M.Record("WaitForEvent", "count=" + std::to_string(Count));
  return M.Events().Wait(Count, Events, Index);
}

EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event) {
  Machine &M = Serving();
  M.Record("SignalEvent", EventArg(M, Event));
  return M.Events().Signal(Event);
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event) {
  Machine &M = Serving();
  // The event is looked up before Close runs, while its handle can still be resolved to a number.
  M.Record("CloseEvent", EventArg(M, Event));
  return M.Events().Close(Event);
}

EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event) {
  Machine &M = Serving();
  M.Record("CheckEvent", EventArg(M, Event));
  return M.Events().Check(Event);
}

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Guid, EFI_INTERFACE_TYPE Type,
                                           VOID *Interface) {
  Machine &M = Serving();
  M.Record("InstallProtocolInterface", GuidArg(Guid));
  return M.Handles().Install(Handle, Guid, Type, Interface);
}

EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *OldInterface,
                                             VOID *NewInterface) {
  Machine &M = Serving();
  M.Record("ReinstallProtocolInterface", GuidArg(Guid));
  return M.Handles().Reinstall(Handle, Guid, OldInterface, NewInterface);
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface) {
  Machine &M = Serving();
  M.Record("UninstallProtocolInterface", GuidArg(Guid));
  return M.Handles().Uninstall(Handle, Guid, Interface);
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID **Interface) {
  Machine &M = Serving();
  M.Record("HandleProtocol", GuidArg(Guid));
  // The fault is checked after the call is recorded and before the handle database is asked, so a
  // failed call still counts in the trace but has no effect on the database.
  if (auto Fault = M.InjectedFault("HandleProtocol")) {
    // Clearing the output keeps a caller that ignores the status from going on with a stale
    // pointer.
    if (Interface != nullptr) {
      *Interface = nullptr;
    }
    return *Fault;
  }
  return M.Handles().HandleProtocol(Handle, Guid, Interface);
}

EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *Guid, EFI_EVENT Event, VOID **Registration) {
  Machine &M = Serving();
  M.Record("RegisterProtocolNotify", GuidArg(Guid) + " " + EventArg(M, Event));
  return M.Handles().RegisterNotify(Guid, Event, Registration);
}

EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key, UINTN *BufferSize,
                               EFI_HANDLE *Buffer) {
  Machine &M = Serving();
  M.Record("LocateHandle", std::to_string(Type) + " " + GuidArg(Guid));
  return M.Handles().LocateHandle(Type, Guid, Key, BufferSize, Buffer);
}

EFI_STATUS EFIAPI LocateDevicePath(const EFI_GUID *Guid, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *Device) {
  Machine &M = Serving();
  // *Path is an in/out parameter that UEFI advances to the unmatched rest of the path. Recording
  // it before the lookup shows the full path the caller asked about.
  M.Record("LocateDevicePath", GuidArg(Guid) + " " + (Path == nullptr ? "null" : path::Text(*Path)));
  return M.Handles().LocateDevicePath(Guid, Path, Device);
}

EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  Machine &M = Serving();
  M.Record("InstallConfigurationTable", GuidArg(Guid));
  return M.InstallConfigurationTableService(Guid, Table);
}

EFI_STATUS EFIAPI LoadImage(BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *Path, VOID *Buffer,
                            UINTN Size, EFI_HANDLE *Image) {
  Machine &M = Serving();
  // A source buffer takes precedence in the text, for example "buffer of 4096 bytes". Only without
  // one is the device path printed.
  M.Record("LoadImage", Buffer != nullptr ? "buffer of " + std::to_string(Size) + " bytes" : path::Text(Path));
  return M.LoadedImages().Load(BootPolicy, Parent, Path, Buffer, Size, Image);
}

EFI_STATUS EFIAPI StartImage(EFI_HANDLE Image, UINTN *ExitDataSize, CHAR16 **ExitData) {
  Machine &M = Serving();
  // Recorded before the image runs, so the services the image calls follow this entry in the
  // trace.
  M.Record("StartImage", M.Handles().NameOf(Image));
  return M.LoadedImages().Start(Image, ExitDataSize, ExitData);
}

EFI_STATUS EFIAPI Exit(EFI_HANDLE Image, EFI_STATUS Status, UINTN ExitDataSize, CHAR16 *ExitData) {
  Machine &M = Serving();
  // Must be recorded first, since by UEFI a successful Exit does not come back to its caller.
  M.Record("Exit", Hex(Status));
  return M.LoadedImages().Exit(Image, Status, ExitDataSize, ExitData);
}

EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE Image) {
  Machine &M = Serving();
  // The name is taken before unloading, while the handle still belongs to the image.
  M.Record("UnloadImage", M.Handles().NameOf(Image));
  return M.LoadedImages().Unload(Image);
}

EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64 *Count) {
  Machine &M = Serving();
  M.Record("GetNextMonotonicCount");
  // A null pointer is refused only after the call is recorded, and no count is used up for it.
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = M.NextMonotonicCount();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stall(UINTN Microseconds) {
  Machine &M = Serving();
  M.Record("Stall", std::to_string(Microseconds));
  return M.Events().Stall(Microseconds);
}

EFI_STATUS EFIAPI SetWatchdogTimer(UINTN Timeout, UINT64 Code, UINTN DataSize, CHAR16 *Data) {
  Machine &M = Serving();
  M.Record("SetWatchdogTimer", std::to_string(Timeout) + " code=" + Hex(Code));
  return M.Events().SetWatchdog(Timeout, Code, DataSize, Data);
}

EFI_STATUS EFIAPI ConnectController(EFI_HANDLE Controller, EFI_HANDLE *DriverImages,
                                    EFI_DEVICE_PATH_PROTOCOL *RemainingPath, BOOLEAN Recursive) {
  Machine &M = Serving();
  M.Record("ConnectController", M.Handles().NameOf(Controller) + (Recursive ? " recursive" : ""));
  return M.Drivers().Connect(Controller, DriverImages, RemainingPath, Recursive);
}

EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE Controller, EFI_HANDLE DriverImage, EFI_HANDLE Child) {
  Machine &M = Serving();
  M.Record("DisconnectController", M.Handles().NameOf(Controller));
  return M.Drivers().Disconnect(Controller, DriverImage, Child);
}

EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID **Interface, EFI_HANDLE Agent,
                               EFI_HANDLE Controller, UINT32 Attributes) {
  Machine &M = Serving();
  // The attributes show the kind of open, for example 0x2 for a plain GET_PROTOCOL and 0x10 for
  // BY_DRIVER.
  M.Record("OpenProtocol", GuidArg(Guid) + " attr=" + Hex(Attributes));
  return M.Handles().Open(Handle, Guid, Interface, Agent, Controller, Attributes);
}

EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, EFI_HANDLE Agent, EFI_HANDLE Controller) {
  Machine &M = Serving();
  M.Record("CloseProtocol", GuidArg(Guid));
  return M.Handles().Close(Handle, Guid, Agent, Controller);
}

EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Guid,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  Machine &M = Serving();
  M.Record("OpenProtocolInformation", GuidArg(Guid));
  return M.Handles().OpenInformation(Handle, Guid, Entries, Count);
}

EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Guids, UINTN *Count) {
  Machine &M = Serving();
  M.Record("ProtocolsPerHandle", M.Handles().NameOf(Handle));
  return M.Handles().ProtocolsPerHandle(Handle, Guids, Count);
}

EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *Key, UINTN *Count,
                                     EFI_HANDLE **Buffer) {
  Machine &M = Serving();
  M.Record("LocateHandleBuffer", std::to_string(Type) + " " + GuidArg(Guid));
  return M.Handles().LocateHandleBuffer(Type, Guid, Key, Count, Buffer);
}

EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Guid, VOID *Registration, VOID **Interface) {
  Machine &M = Serving();
  M.Record("LocateProtocol", GuidArg(Guid));
  // Follows the same order as HandleProtocol: record, then fault, then lookup.
  if (auto Fault = M.InjectedFault("LocateProtocol")) {
    if (Interface != nullptr) {
      *Interface = nullptr;
    }
    return *Fault;
  }
  return M.Handles().LocateProtocol(Guid, Registration, Interface);
}

// UEFI declares this service with a variable argument list. Here the signature is fixed and has
// room for two GUID and interface pairs plus a terminator, so a caller cannot pass a third pair.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, const EFI_GUID *Guid1, VOID *Interface1,
                                                    const EFI_GUID *Guid2, VOID *Interface2,
                                                    const VOID *Terminator) {
  Machine &M = Serving();
  // A null GUID ends the list, so Guid2 is printed only when both are present. One pair gives one
  // GUID in the trace, and a null Guid1 gives just "null" whatever Guid2 holds.
  M.Record("InstallMultipleProtocolInterfaces", GuidArg(Guid1) + (Guid1 && Guid2 ? " " + GuidArg(Guid2) : ""));
  return M.Handles().InstallMultiple(Handle, Guid1, Interface1, Guid2, Interface2, Terminator);
}

EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, const EFI_GUID *Guid1, VOID *Interface1,
                                                      const EFI_GUID *Guid2, VOID *Interface2,
                                                      const VOID *Terminator) {
  Machine &M = Serving();
  // Uses the same list rule as the install service, so matching install and uninstall calls leave
  // equal argument text.
  M.Record("UninstallMultipleProtocolInterfaces", GuidArg(Guid1) + (Guid1 && Guid2 ? " " + GuidArg(Guid2) : ""));
  return M.Handles().UninstallMultiple(Handle, Guid1, Interface1, Guid2, Interface2, Terminator);
}

EFI_STATUS EFIAPI CalculateCrc32(const VOID *Data, UINTN Size, UINT32 *Crc) {
  Serving().Record("CalculateCrc32", std::to_string(Size));
  // An empty buffer is an error for the service, although the Crc32 helper itself would return 0
  // for it.
  if (Data == nullptr || Size == 0 || Crc == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc = Crc32(Data, Size);
  return EFI_SUCCESS;
}

VOID EFIAPI CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  Serving().Record("CopyMem", std::to_string(Length));
  // UEFI allows the source and destination of CopyMem to overlap, which memmove handles and memcpy
  // does not.
  std::memmove(Destination, Source, Length);
}

VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  Serving().Record("SetMem", std::to_string(Size));
  // SetMem takes the size before the value and memset the value before the size, so the two
  // arguments change places.
  std::memset(Buffer, Value, Size);
}

// ---------------------------------------------------------------------------
// Runtime services.
// ---------------------------------------------------------------------------
EFI_STATUS EFIAPI GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  Machine &M = Serving();
  M.Record("GetTime");
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // 1 January 2026, moving with the virtual clock within the day.
  uint64_t Seconds = M.Now() / 1'000'000'000 % 86400;
  *Time = {};
  // The date is constant, so passing midnight on the virtual clock wraps the time but leaves the
  // day at 1. Fields not assigned here, such as the nanoseconds, stay zero from the clearing
  // above.
  Time->Year = 2026;
  Time->Month = 1;
  Time->Day = 1;
  // Splits the second of the day into its parts. With the clock at 90061 seconds the remainder
  // after one day is 3661, which gives 01:01:01.
  Time->Hour = static_cast<UINT8>(Seconds / 3600);
  Time->Minute = static_cast<UINT8>(Seconds / 60 % 60);
  Time->Second = static_cast<UINT8>(Seconds % 60);
  Time->TimeZone = 0x07FF;  // unspecified
  // Capabilities is optional, unlike Time. The values mean a resolution of one tick per second, an
  // accuracy of 50 parts per million, and that setting the time does not clear the finer part.
  if (Capabilities != nullptr) {
    *Capabilities = {1, 50000000, FALSE};
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                              VOID *Data) {
  Machine &M = Serving();
  M.Record("GetVariable", VariableArg(Name, Guid));
  // This fault is asked for by service name alone, so it cannot single out a variable. Failures
  // tied to one variable name live in VariableStore, which is not reached when this one strikes.
  // The caller's outputs stay unwritten.
  if (auto Fault = M.InjectedFault("GetVariable")) {
    return *Fault;
  }
  return M.Variables().Get(Name, Guid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI GetNextVariableName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) {
  Machine &M = Serving();
  // The name is left out of the trace because it sits in a caller's buffer whose terminator is not
  // checked until GetNextName runs.
  M.Record("GetNextVariableName");
  return M.Variables().GetNextName(NameSize, Name, Guid);
}

EFI_STATUS EFIAPI SetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                              const VOID *Data) {
  Machine &M = Serving();
  M.Record("SetVariable",
           VariableArg(Name, Guid) + " attr=" + Hex(Attributes) + " size=" + std::to_string(DataSize));
  // An injected fault skips both the store and the hook after it, so the call counts in the trace
  // but not as a write.
  if (auto Fault = M.InjectedFault("SetVariable")) {
    return *Fault;
  }
  EFI_STATUS Status = M.Variables().Set(Name, Guid, Attributes, DataSize, Data);
  // Runs after the store has been updated, so the hook sees the new contents. The status is not
  // tested first, which means it also runs after a Set that was refused.
  M.AfterVariableWrite();
  return Status;
}

// The high 32 bits of the monotonic count are taken from the machine's boot number; no separate
// counter is kept here.
EFI_STATUS EFIAPI GetNextHighMonotonicCount(UINT32 *HighCount) {
  Machine &M = Serving();
  M.Record("GetNextHighMonotonicCount");
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HighCount = M.BootNumber();
  return EFI_SUCCESS;
}

VOID EFIAPI ResetSystem(EFI_RESET_TYPE Type, EFI_STATUS Status, UINTN DataSize, const VOID *Data) {
  Machine &M = Serving();
  // Indexed by EFI_RESET_TYPE, so the order must match that enumeration.
  static const char *const Names[] = {"cold", "warm", "shutdown", "platform-specific"};
  // A type beyond the last known one is printed as a number instead of indexing past the array, so
  // 4 appears as "4".
  M.Record("ResetSystem", Type <= EfiResetPlatformSpecific ? Names[Type] : std::to_string(Type));
  // UEFI does not let ResetSystem return, but the machine can ask for one that does. It is
  // recorded like any other reset, yet the boot goes on and no ResetRequest is built.
  if (M.TakeReturningReset()) {
    return;
  }
  ResetRequest Request;
  Request.Type = Type;
  Request.Status = Status;
  // The bytes are copied because the request is handed on to the machine, while the caller's
  // buffer belongs to the boot that is ending. A null pointer or a zero size leaves Request.Data
  // empty.
  if (Data != nullptr && DataSize != 0) {
    auto *Start = static_cast<const uint8_t *>(Data);
    Request.Data.assign(Start, Start + DataSize);
  }
  // Once the boot has ended, a further service call is turned away by Serving until another boot
  // is running.
  M.EndBoot(std::move(Request));
}

EFI_STATUS EFIAPI QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining,
                                    UINT64 *MaximumSize) {
  Machine &M = Serving();
  M.Record("QueryVariableInfo", Hex(Attributes));
  return M.Variables().QueryInfo(Attributes, MaximumStorage, Remaining, MaximumSize);
}

// ---------------------------------------------------------------------------
// DXE services.
// ---------------------------------------------------------------------------
EFI_STATUS EFIAPI Dispatch() {
  Machine &M = Serving();
  M.Record("Dispatch");
  return M.Drivers().Dispatch();
}

}  // namespace

// The common reflected CRC-32, computed bit by bit without a lookup table. It starts from all ones
// and inverts the result, so the text "123456789" gives 0xCBF43926 and an empty input gives 0.
UINT32 Crc32(const void *Data, size_t Size) {
  UINT32 Crc = 0xFFFFFFFF;
  auto *Bytes8 = static_cast<const uint8_t *>(Data);
  for (size_t Index = 0; Index < Size; Index++) {
    Crc ^= Bytes8[Index];
    for (int Bit = 0; Bit < 8; Bit++) {
      // The subtraction turns the lowest bit into a mask of all zeros or all ones, so the
      // polynomial is applied only when a 1 is shifted out. For example, 2 becomes 1, while 1
      // becomes 0xEDB88320.
      Crc = (Crc >> 1) ^ (0xEDB88320 & (0 - (Crc & 1)));
    }
  }
  return ~Crc;
}

// The table belongs to the caller and is cleared first, so members not assigned below, such as the
// table header, are left zero. Each entry point must match its member's type exactly, or the
// assignment does not compile.
void FillBootServices(EFI_BOOT_SERVICES &Table) {
  Table = {};
  Table.RaiseTPL = &RaiseTpl;
  Table.RestoreTPL = &RestoreTpl;
  // Page and memory-map services are declined while pool services work, so simulated code has to
  // get its memory through AllocatePool.
  LEAVE_UNSUPPORTED(Table, AllocatePages);
  LEAVE_UNSUPPORTED(Table, FreePages);
  LEAVE_UNSUPPORTED(Table, GetMemoryMap);
  Table.AllocatePool = &AllocatePool;
  Table.FreePool = &FreePool;
  Table.CreateEvent = &CreateEvent;
  Table.SetTimer = &SetTimer;
  Table.WaitForEvent = &WaitForEvent;
  Table.SignalEvent = &SignalEvent;
  Table.CloseEvent = &CloseEvent;
  Table.CheckEvent = &CheckEvent;
  Table.InstallProtocolInterface = &InstallProtocolInterface;
  Table.ReinstallProtocolInterface = &ReinstallProtocolInterface;
  Table.UninstallProtocolInterface = &UninstallProtocolInterface;
  Table.HandleProtocol = &HandleProtocol;
  Table.Reserved = nullptr;
  Table.RegisterProtocolNotify = &RegisterProtocolNotify;
  Table.LocateHandle = &LocateHandle;
  Table.LocateDevicePath = &LocateDevicePath;
  Table.InstallConfigurationTable = &InstallConfigurationTable;
  Table.LoadImage = &LoadImage;
  Table.StartImage = &StartImage;
  Table.Exit = &Exit;
  Table.UnloadImage = &UnloadImage;
  // A caller gets EFI_UNSUPPORTED and the boot services stay in force, so the hand-over to an
  // operating system cannot be simulated through this table.
  LEAVE_UNSUPPORTED(Table, ExitBootServices);
  Table.GetNextMonotonicCount = &GetNextMonotonicCount;
  Table.Stall = &Stall;
  Table.SetWatchdogTimer = &SetWatchdogTimer;
  Table.ConnectController = &ConnectController;
  Table.DisconnectController = &DisconnectController;
  Table.OpenProtocol = &OpenProtocol;
  Table.CloseProtocol = &CloseProtocol;
  Table.OpenProtocolInformation = &OpenProtocolInformation;
  Table.ProtocolsPerHandle = &ProtocolsPerHandle;
  Table.LocateHandleBuffer = &LocateHandleBuffer;
  Table.LocateProtocol = &LocateProtocol;
  Table.InstallMultipleProtocolInterfaces = &InstallMultipleProtocolInterfaces;
  Table.UninstallMultipleProtocolInterfaces = &UninstallMultipleProtocolInterfaces;
  Table.CalculateCrc32 = &CalculateCrc32;
  Table.CopyMem = &CopyMem;
  Table.SetMem = &SetMem;
  Table.CreateEventEx = &CreateEventEx;
}

// Follows the same pattern as FillBootServices: clear everything, then give each service a
// function or a stub.
void FillRuntimeServices(EFI_RUNTIME_SERVICES &Table) {
  Table = {};
  Table.GetTime = &GetTime;
  // GetTime derives its answer from the virtual clock and a fixed date, so there is no stored time
  // that a caller could set.
  LEAVE_UNSUPPORTED(Table, SetTime);
  LEAVE_UNSUPPORTED(Table, GetWakeupTime);
  LEAVE_UNSUPPORTED(Table, SetWakeupTime);
  // Pointers are never remapped, so both services of the switch to virtual addressing are
  // declined.
  LEAVE_UNSUPPORTED(Table, SetVirtualAddressMap);
  LEAVE_UNSUPPORTED(Table, ConvertPointer);
  Table.GetVariable = &GetVariable;
  Table.GetNextVariableName = &GetNextVariableName;
  Table.SetVariable = &SetVariable;
  Table.GetNextHighMonotonicCount = &GetNextHighMonotonicCount;
  Table.ResetSystem = &ResetSystem;
  LEAVE_UNSUPPORTED(Table, UpdateCapsule);
  LEAVE_UNSUPPORTED(Table, QueryCapsuleCapabilities);
  Table.QueryVariableInfo = &QueryVariableInfo;
}

// Memory space, I/O space and firmware volume services all get stubs. A new implementation
// replaces the matching LEAVE_UNSUPPORTED line with an assignment.
void FillDxeServices(DXE_SERVICES &Table) {
  Table = {};
  LEAVE_UNSUPPORTED(Table, AddMemorySpace);
  LEAVE_UNSUPPORTED(Table, AllocateMemorySpace);
  LEAVE_UNSUPPORTED(Table, FreeMemorySpace);
  LEAVE_UNSUPPORTED(Table, RemoveMemorySpace);
  LEAVE_UNSUPPORTED(Table, GetMemorySpaceDescriptor);
  LEAVE_UNSUPPORTED(Table, SetMemorySpaceAttributes);
  LEAVE_UNSUPPORTED(Table, GetMemorySpaceMap);
  LEAVE_UNSUPPORTED(Table, AddIoSpace);
  LEAVE_UNSUPPORTED(Table, AllocateIoSpace);
  LEAVE_UNSUPPORTED(Table, FreeIoSpace);
  LEAVE_UNSUPPORTED(Table, RemoveIoSpace);
  LEAVE_UNSUPPORTED(Table, GetIoSpaceDescriptor);
  LEAVE_UNSUPPORTED(Table, GetIoSpaceMap);
  // The one member here with a real implementation; it runs the machine's driver dispatcher.
  Table.Dispatch = &Dispatch;
  LEAVE_UNSUPPORTED(Table, Schedule);
  LEAVE_UNSUPPORTED(Table, Trust);
  LEAVE_UNSUPPORTED(Table, ProcessFirmwareVolume);
  LEAVE_UNSUPPORTED(Table, SetMemorySpaceCapabilities);
}

}  // namespace sim

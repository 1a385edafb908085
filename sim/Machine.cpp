/** @file
  The machine: boots, runs that may end in a reset, the system table and
  configuration tables, pool services and the platform-building helpers.
**/
#include "sim/Machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/ServiceTables.h"

// The driver library's host backend takes the hardware table. Referenced
// weakly: a test binary whose driver code never touches hardware does not
// link the backend, and then there is nothing to attach.
VOID AttachHostHardware(const HOST_HARDWARE_BACKEND *Backend) __attribute__((weak));

namespace sim {

namespace {

// Machines alive that have been booted, with the current one last. Firmware services have no
// machine argument, so Current() picks the last entry. Being a function-local static, the list is
// created at its first use.
std::vector<Machine *> &LiveMachines() {
  static std::vector<Machine *> Machines;
  return Machines;
}

// Attaches the hardware of the machine now current (or none) to the
// driver's host backend, which keeps its own copy of the table.
void AttachCurrentHardware() {
  // The weak symbol has a null address when the backend is not linked, and calling it then would
  // crash.
  if (AttachHostHardware == nullptr) {
    return;
  }
  auto &Machines = LiveMachines();
  AttachHostHardware(Machines.empty() ? nullptr : Machines.back()->Hardware().Backend());
}

void MakeCurrent(Machine *M) {
  auto &Machines = LiveMachines();
  // Erasing first keeps each machine in the list at most once, so the destructor's erase leaves no
  // stale pointer. With machines A and B, making A current turns [A, B] into [B, A].
  std::erase(Machines, M);
  Machines.push_back(M);
  AttachCurrentHardware();
}

// Wraps a callback as a device, so that OnBoot set-up goes through the same list as real devices
// and is repeated at each boot, in the order added.
class SetupDevice : public Device {
 public:
  explicit SetupDevice(std::function<void(Machine &)> Setup) : Setup_(std::move(Setup)) {}
  void Install(Machine &M) override { Setup_(M); }

 private:
  std::function<void(Machine &)> Setup_;
};

std::string ConfigurationReason(const EFI_GUID &Guid) { return "configuration table " + GuidText(Guid); }

// The highest TPL each service may be called at, as the UEFI specification
// restricts them. Services not listed may be called at any level.
struct TplLimit {
  std::string_view Service;
  EFI_TPL Highest;
};
// Record compares these names with the service name it is given, so the spelling must match
// exactly; a name that differs is simply not checked.
constexpr TplLimit TPL_LIMITS[] = {
    {"AllocatePool", TPL_NOTIFY},
    {"FreePool", TPL_NOTIFY},
    {"CreateEvent", TPL_NOTIFY},
    {"CreateEventEx", TPL_NOTIFY},
    {"CloseEvent", TPL_NOTIFY},
    {"WaitForEvent", TPL_APPLICATION},
    {"InstallProtocolInterface", TPL_NOTIFY},
    {"ReinstallProtocolInterface", TPL_NOTIFY},
    {"UninstallProtocolInterface", TPL_NOTIFY},
    {"HandleProtocol", TPL_NOTIFY},
    {"RegisterProtocolNotify", TPL_NOTIFY},
    {"LocateHandle", TPL_NOTIFY},
    {"LocateDevicePath", TPL_NOTIFY},
    {"InstallConfigurationTable", TPL_NOTIFY},
    {"LoadImage", TPL_CALLBACK},
    {"StartImage", TPL_CALLBACK},
    {"Exit", TPL_CALLBACK},
    {"UnloadImage", TPL_CALLBACK},
    {"SetWatchdogTimer", TPL_CALLBACK},
    {"ConnectController", TPL_CALLBACK},
    {"DisconnectController", TPL_CALLBACK},
    {"OpenProtocol", TPL_NOTIFY},
    {"CloseProtocol", TPL_NOTIFY},
    {"OpenProtocolInformation", TPL_NOTIFY},
    {"ProtocolsPerHandle", TPL_NOTIFY},
    {"LocateHandleBuffer", TPL_NOTIFY},
    {"LocateProtocol", TPL_NOTIFY},
    {"InstallMultipleProtocolInterfaces", TPL_NOTIFY},
    {"UninstallMultipleProtocolInterfaces", TPL_NOTIFY},
    {"GetTime", TPL_CALLBACK},
    {"GetVariable", TPL_CALLBACK},
    {"GetNextVariableName", TPL_CALLBACK},
    {"SetVariable", TPL_CALLBACK},
    {"QueryVariableInfo", TPL_CALLBACK},
};

}  // namespace

// Everything that lasts for a single boot. Boot destroys it and builds a new one, so pointers to
// its tables, handles and consoles go stale there. What must survive a reset, such as variables,
// hardware, trace and pool records, is held by Machine instead.
struct Machine::BootState {
  BootState(Machine &M, const std::vector<TextMode> &Modes)
      : Handles(M), Events(M), Drivers(M), Images(M), ConOut(M, "ConOut", Modes), StdErr(M, "StdErr", Modes) {}

  EFI_SYSTEM_TABLE System{};
  EFI_BOOT_SERVICES BootServices{};
  EFI_RUNTIME_SERVICES RuntimeServices{};
  DXE_SERVICES Dxe{};
  // The system table points at this string's characters, so it has to live as long as the table.
  std::u16string Vendor = u"ManageabilityDxe host simulator";
  std::vector<EFI_CONFIGURATION_TABLE> Tables;
  std::vector<uint64_t> HobStorage;
  HandleDatabase Handles;
  EventSystem Events;
  DriverModel Drivers;
  ImageService Images;
  TextOutput ConOut;
  TextOutput StdErr;
  std::unique_ptr<TextInput> ConIn;
  StatusCodeLog StatusCodes;
  EFI_HANDLE CoreImage = nullptr;
  EFI_HANDLE DriverImage = nullptr;
  // Objects held only to keep their memory valid until the boot state is dropped, such as the
  // device paths from KeepPath.
  std::vector<std::shared_ptr<void>> Kept;
};

Machine::Machine(MachineOptions Options) : Options_(std::move(Options)) {}

Machine::~Machine() {
  // The machine leaves the list first, so the backend switches to the next live machine, or to
  // none, before this one's hardware goes away. The boot state is then dropped while the other
  // members still exist, since its services were built with a reference to this machine.
  std::erase(LiveMachines(), this);
  AttachCurrentHardware();
  Boot_.reset();
}

Machine &Machine::Current() {
  if (LiveMachines().empty()) {
    throw SimulationError("a firmware service was called with no simulated machine alive");
  }
  return *LiveMachines().back();
}

Machine::BootState &Machine::State() {
  // Tests only whether a boot state exists. After a reset the old state stays until the next Boot,
  // so a test can still look at handles and consoles through the accessors.
  if (Boot_ == nullptr) {
    throw SimulationError("the machine has not been booted");
  }
  return *Boot_;
}

Device &Machine::AddDevice(std::shared_ptr<Device> Model) {
  Devices_.push_back(Model);
  Model->Added(*this);
  // On a machine that is already up, the device is installed at once; otherwise it waits for the
  // next Boot. Added runs once per call, Install once more at each later boot.
  if (Booted()) {
    Model->Install(*this);
  }
  return *Model;
}

void Machine::OnBoot(std::function<void(Machine &)> Setup) { AddDevice(std::make_shared<SetupDevice>(std::move(Setup))); }

void Machine::Boot() {
  // Only a boot after an earlier one has anything to clean up. The old state goes first, then that
  // boot's pool blocks (by the old BootNumber_, hence before the increment), the volatile
  // variables and any unread keyboard bytes. Non-volatile variables stay.
  if (Boot_ != nullptr) {
    Boot_.reset();
    Pool_.DiscardBoot(BootNumber_);
    Variables_.DropVolatile();
    Hardware_.Kbc().Reset();
  }
  BootNumber_++;
  MonotonicCalls_ = 0;
  Ended_ = false;
  Pool_.SetBoot(BootNumber_);
  // Done before the boot state is built, so that Current() already names this machine while
  // services are constructed and devices installed.
  MakeCurrent(this);
  Boot_ = std::make_unique<BootState>(*this, Options_.TextModes);
  // Created after Boot_ is assigned: during BootState's own constructor Boot_ is still null and
  // State() would throw.
  Boot_->ConIn = std::make_unique<TextInput>(*this);
  BuildTables();
  InstallCoreProtocols();
  // By index: a device's Install may add further devices.
  for (size_t Index = 0; Index < Devices_.size(); Index++) {
    std::shared_ptr<Device> Model = Devices_[Index];
    Model->Install(*this);
  }
}

void Machine::BuildTables() {
  BootState &S = *Boot_;
  FillBootServices(S.BootServices);
  // The header is written with a zero CRC field and the CRC is then taken over the whole table, as
  // UEFI defines it. Any later change to a service pointer would need the CRC computed again.
  S.BootServices.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, EFI_2_70_SYSTEM_TABLE_REVISION, sizeof(EFI_BOOT_SERVICES), 0, 0};
  S.BootServices.Hdr.CRC32 = Crc32(&S.BootServices, sizeof S.BootServices);
  FillRuntimeServices(S.RuntimeServices);
  S.RuntimeServices.Hdr = {EFI_RUNTIME_SERVICES_SIGNATURE, EFI_2_70_SYSTEM_TABLE_REVISION,
                           sizeof(EFI_RUNTIME_SERVICES), 0, 0};
  S.RuntimeServices.Hdr.CRC32 = Crc32(&S.RuntimeServices, sizeof S.RuntimeServices);
  FillDxeServices(S.Dxe);
  S.Dxe.Hdr = {DXE_SERVICES_SIGNATURE, (1 << 16) | 70, sizeof(DXE_SERVICES), 0, 0};
  S.Dxe.Hdr.CRC32 = Crc32(&S.Dxe, sizeof S.Dxe);
  EFI_SYSTEM_TABLE &System = S.System;
  // No CRC is computed here, because the console and configuration table fields are still empty.
  // RefreshSystemTableCrc does it when the first configuration table is installed.
  System.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, EFI_2_70_SYSTEM_TABLE_REVISION, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  System.FirmwareVendor = S.Vendor.data();
  System.FirmwareRevision = 0x00010000;
  System.BootServices = &S.BootServices;
  System.RuntimeServices = &S.RuntimeServices;
}

void Machine::InstallCoreProtocols() {
  BootState &S = *Boot_;
  // The root of the image tree, and so without a parent. It must exist before the driver image
  // below and before CreateImageHandle, which both name it as parent.
  S.CoreImage = S.Images.CreateImageHandle("DxeCore", nullptr);
  EFI_SYSTEM_TABLE &System = S.System;
  System.ConsoleInHandle = InstallProtocol(CreateHandle("ConIn"), gEfiSimpleTextInProtocolGuid, S.ConIn->Protocol());
  InstallProtocol(System.ConsoleInHandle, gEfiSimpleTextInputExProtocolGuid, S.ConIn->ProtocolEx());
  System.ConIn = S.ConIn->Protocol();
  System.ConsoleOutHandle = InstallProtocol(CreateHandle("ConOut"), gEfiSimpleTextOutProtocolGuid, S.ConOut.Protocol());
  System.ConOut = S.ConOut.Protocol();
  System.StandardErrorHandle = InstallProtocol(CreateHandle("StdErr"), gEfiSimpleTextOutProtocolGuid, S.StdErr.Protocol());
  System.StdErr = S.StdErr.Protocol();
  EFI_HANDLE PcdHandle = InstallProtocol(CreateHandle("Pcd"), gPcdProtocolGuid, Pcd_.Edk2Protocol());
  InstallProtocol(PcdHandle, gEfiPcdProtocolGuid, Pcd_.PiProtocol());
  InstallProtocol(CreateHandle("StatusCode"), gEfiStatusCodeRuntimeProtocolGuid, S.StatusCodes.Protocol());
  // The list is stored before its address is published, since the table entry and the list's own
  // end address both point into this storage.
  S.HobStorage = Hobs_.Build();
  AddConfigurationTable(gEfiHobListGuid, S.HobStorage.data());
  AddConfigurationTable(gEfiDxeServicesTableGuid, &S.Dxe);
  // Created last, so the driver's image handle appears on a machine whose consoles, PCD protocols
  // and tables are already in place.
  S.DriverImage = S.Images.CreateImageHandle(Options_.DriverName, S.CoreImage);
}

void Machine::RefreshSystemTableCrc() {
  EFI_SYSTEM_TABLE &System = State().System;
  System.NumberOfTableEntries = State().Tables.size();
  // Adding an entry can move the vector's storage, so the pointer is taken again after each change
  // and not just the count.
  System.ConfigurationTable = State().Tables.empty() ? nullptr : State().Tables.data();
  // The CRC field counts as zero in its own calculation; leaving the old value in would give a
  // different result.
  System.Hdr.CRC32 = 0;
  System.Hdr.CRC32 = Crc32(&System, sizeof System);
}

// Runs driver code and turns the ways it can end into a RunResult: Returned with a status, Reset
// with the request that ended the boot, or Failed for a simulator error or an unbooted machine.
// Other exceptions pass through to the caller.
RunResult Machine::RunGuarded(const std::function<EFI_STATUS()> &Code) {
  RunResult Result;
  if (!Booted()) {
    Fail("Machine::Run on a machine that is not booted (boot it, or boot it again after a reset)");
    Result.Failed = true;
    return Result;
  }
  // Another machine may have been booted or run since, so this one is made current again before
  // its driver calls any service.
  MakeCurrent(this);
  try {
    Result.Status = Code();
    Result.Returned = true;
  } catch (const BootEnded &Ended) {
    Result.Reset = Ended.Request();
  } catch (const SimulationError &Error) {
    // The firmware state is undefined from here: the boot is over.
    Fail(std::string("simulated firmware: ") + Error.what());
    Result.Failed = true;
    Ended_ = true;
  }
  return Result;
}

RunResult Machine::RunEntryPoint(EFI_IMAGE_ENTRY_POINT Entry) {
  return Run([&] { return Entry(DriverImageHandle(), SystemTable()); });
}

void Machine::CutPowerAfterNonVolatileWrites(uint64_t Count) {
  PowerCutAtWrites_.reset();
  if (Count != 0) {
    // Stored as an absolute total: with 12 writes done and Count 3 the limit is 15, so the third
    // further write still completes before the power goes. A Count of 0 only disarms an earlier
    // request.
    PowerCutAtWrites_ = Variables_.NonVolatileWrites() + Count;
  }
}

void Machine::AfterVariableWrite() {
  if (!PowerCutAtWrites_ || Variables_.NonVolatileWrites() < *PowerCutAtWrites_) {
    return;
  }
  // Disarmed before the throw; otherwise the total, which is already at the limit, would cut the
  // power again at the next check in the following boot.
  PowerCutAtWrites_.reset();
  Record("PowerLoss");
  ResetRequest Request;
  Request.PowerLoss = true;
  EndBoot(std::move(Request));
}

// Ends the boot by throwing, so it does not return. The exception passes through the driver's
// frames to RunGuarded, which reports the request; the copy in Resets_ keeps the history. Ended_
// is set first, so the boot already counts as over while the stack unwinds.
void Machine::EndBoot(ResetRequest Request) {
  Request.Boot = BootNumber_;
  Resets_.push_back(Request);
  Ended_ = true;
  throw BootEnded(std::move(Request));
}

EFI_SYSTEM_TABLE *Machine::SystemTable() { return &State().System; }
EFI_BOOT_SERVICES *Machine::BootServices() { return &State().BootServices; }
EFI_RUNTIME_SERVICES *Machine::RuntimeServices() { return &State().RuntimeServices; }
DXE_SERVICES *Machine::DxeServices() { return &State().Dxe; }
EFI_HANDLE Machine::DriverImageHandle() { return State().DriverImage; }
EFI_HANDLE Machine::CoreImageHandle() { return State().CoreImage; }
HandleDatabase &Machine::Handles() { return State().Handles; }
EventSystem &Machine::Events() { return State().Events; }
DriverModel &Machine::Drivers() { return State().Drivers; }
ImageService &Machine::LoadedImages() { return State().Images; }
TextOutput &Machine::ConOut() { return State().ConOut; }
TextOutput &Machine::StdErr() { return State().StdErr; }
TextInput &Machine::ConIn() { return *State().ConIn; }
StatusCodeLog &Machine::StatusCodes() { return State().StatusCodes; }

EFI_HANDLE Machine::CreateHandle(std::string Name) { return Handles().Create(std::move(Name)); }

EFI_HANDLE Machine::InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface) {
  // Install receives the address of the local parameter, so a handle it writes there is what the
  // caller gets back.
  EFI_STATUS Status = Handles().Install(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface);
  if (EFI_ERROR(Status)) {
    throw SimulationError("installing " + GuidText(Guid) + " failed with " + Hex(Status));
  }
  return Handle;
}

// Copies a checked path into memory that lives as long as the boot state and returns a pointer to
// the copy. The caller's Bytes may go away afterwards, while the installed protocol still needs
// the path.
EFI_DEVICE_PATH_PROTOCOL *Machine::KeepPath(const Bytes &Path) {
  if (!path::Size(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), Path.size())) {
    throw SimulationError("a malformed device path given to the simulator");
  }
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Keep<Bytes>(Path).data());
}

EFI_HANDLE Machine::AddDevicePathHandle(const Bytes &Path, std::string Name) {
  return InstallProtocol(CreateHandle(std::move(Name)), gEfiDevicePathProtocolGuid, KeepPath(Path));
}

EFI_HANDLE Machine::AddChild(SimDriver &Driver, EFI_HANDLE Parent, const Bytes &Node, std::string Name) {
  Bytes Path = path::Copy(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Handles().Interface(Parent, gEfiDevicePathProtocolGuid)));
  if (Path.empty()) {
    throw SimulationError("AddChild: the parent controller has no device path");
  }
  // Cuts off the parent's end node, which is a bare 4-byte header, so that the child's node can
  // follow. A 16-byte parent path shrinks to 12, a 6-byte node makes it 18, and the new end node
  // 22.
  Path.resize(Path.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL));
  Path.insert(Path.end(), Node.begin(), Node.end());
  Bytes End = path::EndNode();
  Path.insert(Path.end(), End.begin(), End.end());
  EFI_HANDLE Child = AddDevicePathHandle(Path, std::move(Name));
  VOID *Interface = nullptr;
  // Opening the parent's path on behalf of the child records the parent-child link in the handle
  // database, as a UEFI bus driver does. DestroyChild closes it with the same agent and child
  // handles.
  Handles().Open(Parent, &gEfiDevicePathProtocolGuid, &Interface, Driver.ImageHandle(), Child,
                 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  Drivers().RecordChild(&Driver, Parent, Child);
  return Child;
}

// Undoes AddChild from the outside in. Drivers leave the child first, while its protocols are
// still installed, then the link to the parent is closed, and only then are the protocols removed.
void Machine::DestroyChild(SimDriver &Driver, EFI_HANDLE Parent, EFI_HANDLE Child) {
  Drivers().Disconnect(Child, nullptr, nullptr);
  Handles().Close(Parent, &gEfiDevicePathProtocolGuid, Driver.ImageHandle(), Child);
  if (HandleRecord *Record = Handles().Find(Child)) {
    // Works on a copy, because uninstalling changes the handle's protocol list and would upset a
    // loop over the original.
    std::vector<ProtocolRecord> Installed = Record->Protocols;
    for (const ProtocolRecord &Protocol : Installed) {
      Handles().Uninstall(Child, Protocol.Guid, Protocol.Interface);
    }
  }
  Drivers().ForgetChild(Child);
}

EFI_HANDLE Machine::CreateImageHandle(const std::string &Name) {
  return LoadedImages().CreateImageHandle(Name, CoreImageHandle());
}

void Machine::KeepAlive(std::shared_ptr<void> Object) { State().Kept.push_back(std::move(Object)); }

void Machine::AddConfigurationTable(const EFI_GUID &Guid, VOID *Table) {
  EFI_STATUS Status = InstallConfigurationTableService(&Guid, Table);
  if (EFI_ERROR(Status)) {
    throw SimulationError("configuration table " + GuidText(Guid) + " could not be installed");
  }
}

VOID *Machine::ConfigurationTable(const EFI_GUID &Guid) {
  for (const EFI_CONFIGURATION_TABLE &Entry : State().Tables) {
    if (Entry.VendorGuid == Guid) {
      return Entry.VendorTable;
    }
  }
  return nullptr;
}

// Adds, replaces or, with a null Table, removes the entry for a GUID. The pool is told which block
// is in use as a table, so that FreePoolService can refuse to free it while it is installed.
EFI_STATUS Machine::InstallConfigurationTableService(const EFI_GUID *Guid, VOID *Table) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_CONFIGURATION_TABLE> &Tables = State().Tables;
  auto Found = std::find_if(Tables.begin(), Tables.end(),
                            [&](const EFI_CONFIGURATION_TABLE &Entry) { return Entry.VendorGuid == *Guid; });
  if (Found != Tables.end()) {
    // The old table is released before the new one is handed over. The order matters when the same
    // pointer is installed again: the block ends up marked as in use. The reason text must equal
    // the one given to HandOver.
    Pool_.TakeBack(Found->VendorTable, ConfigurationReason(*Guid));
  }
  if (Table == nullptr) {
    if (Found == Tables.end()) {
      return EFI_NOT_FOUND;
    }
    Tables.erase(Found);
  } else if (Found != Tables.end()) {
    Found->VendorTable = Table;
  } else {
    Tables.push_back({*Guid, Table});
  }
  if (Table != nullptr) {
    Pool_.HandOver(Table, ConfigurationReason(*Guid));
  }
  RefreshSystemTableCrc();
  // Installing a table signals the event group of its GUID.
  Events().SignalGroup(*Guid);
  return EFI_SUCCESS;
}

VOID *Machine::AllocateForCaller(size_t Size, const std::string &Label) {
  // Owned by the driver although the simulator allocates it: FreePoolService accepts it, and it
  // counts as a leak if the driver forgets it.
  return Pool_.Allocate(Size, PoolOwner::Driver, Label);
}

EFI_STATUS Machine::AllocatePoolService(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  // Values from EfiMaxMemoryType up to 0x6FFFFFFF are reserved and refused. 0x70000000 and above
  // are the OEM and OS loader ranges, so 0x70000001 is accepted.
  bool Reserved = Type >= EfiMaxMemoryType && Type < 0x70000000;
  if (Buffer == nullptr || Reserved || Type == EfiConventionalMemory || Type == EfiPersistentMemory) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = nullptr;
  VOID *Block = Pool_.Allocate(Size, PoolOwner::Driver, Type == EfiBootServicesData ? "AllocatePool"
                                                                                     : "AllocatePool type " + std::to_string(Type));
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = Block;
  return EFI_SUCCESS;
}

// A null pointer just gets an error status. The other misuses also fail the test, since real
// firmware might corrupt memory there without any sign, and they leave the block as it was.
EFI_STATUS Machine::FreePoolService(VOID *Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const PoolBlock *Block = Pool_.Find(Buffer);
  if (Block == nullptr) {
    Fail("FreePool(" + Hex(reinterpret_cast<uintptr_t>(Buffer)) +
         ") of an address that is not a live pool block: freed twice, or never allocated");
    return EFI_INVALID_PARAMETER;
  }
  if (Block->Owner == PoolOwner::Simulator) {
    Fail("FreePool of a block the firmware owns (" + Block->Label + ")");
    return EFI_INVALID_PARAMETER;
  }
  if (!Block->HandedOver.empty()) {
    Fail("FreePool of a block still in use as " + *Block->HandedOver.begin());
    return EFI_INVALID_PARAMETER;
  }
  Pool_.Free(Buffer);
  return EFI_SUCCESS;
}

std::vector<PoolBlock> Machine::Leaks() const {
  // Once a boot has ended, unfreed memory is no leak: the reset takes it, and the driver had no
  // chance to free it.
  if (Boot_ == nullptr || Ended_) {
    return {};
  }
  return Pool_.Leaks();
}

std::string Machine::DescribeLeaks() const {
  std::string Out;
  for (const PoolBlock &Block : Leaks()) {
    Out += "  allocation #" + std::to_string(Block.Number) + ": " + std::to_string(Block.Size) + " bytes from " +
           Block.Label + " in boot " + std::to_string(Block.Boot);
    const auto &Entries = Trace_.Entries();
    // The last call before it other than pool calls says what the driver
    // was doing.
    for (size_t Position = std::min(Block.TracePosition, Entries.size()); Position-- > 0;) {
      const TraceEntry &Entry = Entries[Position];
      if (Entry.Service != "AllocatePool" && Entry.Service != "FreePool") {
        Out += ", after " + Entry.Service + "(" + Entry.Arguments + ")";
        break;
      }
    }
    Out += ", first bytes:";
    auto *Bytes8 = static_cast<const uint8_t *>(Block.Address);
    for (size_t Index = 0; Index < std::min<size_t>(Block.Size, 16); Index++) {
      // A space, two hex digits and the terminator fill the four characters exactly.
      char Text[4];
      std::snprintf(Text, sizeof Text, " %02X", Bytes8[Index]);
      Out += Text;
    }
    Out += "\n";
  }
  return Out;
}

// Checks the TPL and adds the call to the trace. A call above its limit is noted but not stopped:
// AllocatePool at TPL 31 exceeds TPL_NOTIFY (16) and leaves "AllocatePool at TPL 31". The check
// comes first because the strings are moved into the trace afterwards.
void Machine::Record(std::string Service, std::string Arguments) {
  if (Booted()) {
    EFI_TPL Tpl = Boot_->Events.CurrentTpl();
    for (const TplLimit &Limit : TPL_LIMITS) {
      if (Limit.Service == Service && Tpl > Limit.Highest) {
        TplViolations_.push_back(Service + " at TPL " + std::to_string(Tpl));
      }
    }
  }
  Trace_.Record(std::move(Service), std::move(Arguments));
  // Gives the pool the new trace length, which DescribeLeaks later uses to find the call that
  // preceded an allocation.
  Pool_.SetTracePosition(Trace_.Size());
}

void Machine::RecordUnsupported(const char *Service) {
  Unsupported_.push_back(Service);
  Record(Service, "unsupported");
}

// ADD_FAILURE marks the test as failed but lets it continue, so each caller still has to return an
// error or stop by itself.
void Machine::Fail(const std::string &Message) { ADD_FAILURE() << Message; }

}  // namespace sim

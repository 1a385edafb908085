/** @file
  sim::Machine, a simulated UEFI platform that a test configures and then
  boots. What survives a reset belongs to the machine: the non-volatile
  variables, CMOS, PCI devices and low memory, the PCD values, the HOB list
  description, the registered images and the devices. Everything else (the
  system table and the services tables, the handle database, events,
  consoles, pool) belongs to one boot and is built afresh by Boot().

    sim::Machine M;
    M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {1, 0});
    M.OnBoot([](sim::Machine &B) { B.InstallProtocol(nullptr, SomeGuid, &SomeTable); });
    M.Boot();
    sim::RunResult R = M.RunEntryPoint(ManageabilityEntryPoint);
    if (R.Reset) { M.Boot(); ... }

  Firmware services find their machine through Machine::Current(): the
  machine booted last that is still alive.
**/
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/Common.h"
#include "sim/Console.h"
#include "sim/DriverModel.h"
#include "sim/Events.h"
#include "sim/HandleDatabase.h"
#include "sim/HardwareModels.h"
#include "sim/Hob.h"
#include "sim/Images.h"
#include "sim/Pcd.h"
#include "sim/Pool.h"
#include "sim/StatusCode.h"
#include "sim/Trace.h"
#include "sim/Variables.h"
#include "platform/PiDxeServices.h"

namespace sim {

// A piece of the platform that exists at every boot: Install runs at each
// Boot (and at once if the machine is already booted) to create its
// handles and protocols; the object itself keeps what survives resets.
class Device {
 public:
  virtual ~Device() = default;
  // Runs once, when the device is added: puts what it is as hardware into
  // the machine (a PCI function's configuration space, say).
  virtual void Added(Machine &) {}
  virtual void Install(Machine &M) = 0;
};

struct RunResult {
  bool Returned = false;              // the code ran to its end
  EFI_STATUS Status = EFI_SUCCESS;    // what it returned, when it returns a status
  std::optional<ResetRequest> Reset;  // ResetSystem (or the watchdog) ended the boot
  bool Failed = false;                // a simulator error stopped it; already reported as a failure
};

struct MachineOptions {
  std::vector<TextMode> TextModes = {{80, 25}, {80, 50, false}, {100, 31}, {128, 40}};
  std::string DriverName = "ManageabilityDxe.efi";
};

class Machine {
 public:
  explicit Machine(MachineOptions Options = {});
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // The machine the firmware services act on; a simulator error if none.
  static Machine &Current();

  // ----- What survives resets -----
  VariableStore &Variables() { return Variables_; }
  HardwareModels &Hardware() { return Hardware_; }
  CmosModel &Cmos() { return Hardware_.Cmos(); }
  KeyboardControllerModel &Kbc() { return Hardware_.Kbc(); }
  PciModel &Pci() { return Hardware_.Pci(); }
  PcdDatabase &Pcd() { return Pcd_; }
  HobList &Hobs() { return Hobs_; }
  PoolAccounting &Pool() { return Pool_; }
  CallTrace &Trace() { return Trace_; }
  void RegisterImage(ImageSpec Spec) { Images_.push_back(std::move(Spec)); }
  const std::deque<ImageSpec> &RegisteredImages() const { return Images_; }
  // Adds a device (installed now when booted, and at every later boot).
  Device &AddDevice(std::shared_ptr<Device> Model);
  template <typename T, typename... Args>
  T &Add(Args &&...Arguments) {
    auto Model = std::make_shared<T>(std::forward<Args>(Arguments)...);
    AddDevice(Model);
    return *Model;
  }
  // Setup code to run at every boot, after the devices added before it.
  void OnBoot(std::function<void(Machine &)> Setup);

  // ----- Boots -----
  // Starts a boot: a previous one ends (its pool is discarded, volatile
  // variables are lost) and the tables are built afresh.
  void Boot();
  bool Booted() const { return Boot_ != nullptr && !Ended_; }
  unsigned BootNumber() const { return BootNumber_; }
  // Runs code that may end the boot: driver entry points, protocol members,
  // anything that may reach ResetSystem. Code returns EFI_STATUS or void.
  template <typename F>
  RunResult Run(F &&Code) {
    return RunGuarded([&]() -> EFI_STATUS {
      if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        Code();
        return EFI_SUCCESS;
      } else {
        return static_cast<EFI_STATUS>(Code());
      }
    });
  }
  // Calls Entry with the driver's image handle and the system table.
  RunResult RunEntryPoint(EFI_IMAGE_ENTRY_POINT Entry);
  const std::vector<ResetRequest> &Resets() const { return Resets_; }
  // The power goes off right after the Count-th write to non-volatile
  // variables from now (that write reaches flash): the boot ends as by a
  // reset with PowerLoss set. Count 0 disarms it.
  void CutPowerAfterNonVolatileWrites(uint64_t Count);
  // The next Count calls of ResetSystem return to the caller (recorded, the
  // boot going on) as firmware that cannot carry out a reset does; later
  // ones end the boot. For tests that nothing runs on after a reset.
  void ReturnFromResets(unsigned Count) { ResetsToReturnFrom_ = Count; }
  // Whether a ResetSystem call should return, counting it if so.
  bool TakeReturningReset() { return ResetsToReturnFrom_ != 0 && ResetsToReturnFrom_-- != 0; }
  // Called by SetVariable once its write is done.
  void AfterVariableWrite();
  // Ends the boot as ResetSystem does: records the request and throws
  // BootEnded, which Run catches.
  [[noreturn]] void EndBoot(ResetRequest Request);

  // ----- The current boot -----
  EFI_SYSTEM_TABLE *SystemTable();
  EFI_BOOT_SERVICES *BootServices();
  EFI_RUNTIME_SERVICES *RuntimeServices();
  DXE_SERVICES *DxeServices();
  EFI_HANDLE DriverImageHandle();
  EFI_HANDLE CoreImageHandle();
  HandleDatabase &Handles();
  EventSystem &Events();
  DriverModel &Drivers();
  ImageService &LoadedImages();
  TextOutput &ConOut();
  TextOutput &StdErr();
  TextInput &ConIn();
  StatusCodeLog &StatusCodes();
  // Firmware services called that the simulator leaves unimplemented.
  const std::vector<std::string> &UnsupportedCalls() const { return Unsupported_; }
  // Services called above the highest TPL the UEFI specification allows
  // them ("GetVariable at TPL 16"); recorded, not failed, since firmware
  // often tolerates it.
  const std::vector<std::string> &TplViolations() const { return TplViolations_; }

  // ----- Virtual time, in nanoseconds since the machine was made -----
  uint64_t Now() const { return Now_; }
  void SetNow(uint64_t Nanoseconds) { Now_ = Nanoseconds; }
  void AdvanceMicroseconds(uint64_t Microseconds) { Events().Advance(Microseconds * 1000); }
  // The monotonic counter: its low half counts calls, its high half boots.
  uint64_t NextMonotonicCount() { return (static_cast<uint64_t>(BootNumber_) << 32) | ++MonotonicCalls_; }

  // ----- Building the platform (device models, stand-ins, tests) -----
  EFI_HANDLE CreateHandle(std::string Name);
  // Installs Interface on Handle (a new handle when null) and returns the
  // handle; a failure is a simulator error.
  EFI_HANDLE InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface);
  // A handle with a copy of Path as its device path.
  EFI_HANDLE AddDevicePathHandle(const Bytes &Path, std::string Name);
  // A child controller made by Driver: the parent's path plus Node, opened
  // BY_CHILD_CONTROLLER on the parent's device path.
  EFI_HANDLE AddChild(SimDriver &Driver, EFI_HANDLE Parent, const Bytes &Node, std::string Name);
  void DestroyChild(SimDriver &Driver, EFI_HANDLE Parent, EFI_HANDLE Child);
  EFI_HANDLE CreateImageHandle(const std::string &Name);
  // An object that lives until the boot ends (protocol tables of stand-ins).
  template <typename T, typename... Args>
  T &Keep(Args &&...Arguments) {
    auto Object = std::make_shared<T>(std::forward<Args>(Arguments)...);
    KeepAlive(Object);
    return *Object;
  }
  // A device-path byte copy that lives until the boot ends.
  EFI_DEVICE_PATH_PROTOCOL *KeepPath(const Bytes &Path);
  void AddConfigurationTable(const EFI_GUID &Guid, VOID *Table);
  VOID *ConfigurationTable(const EFI_GUID &Guid);

  // ----- Pool -----
  // A block the caller of a service must free (counts towards failure
  // injection); null when injection makes it fail.
  VOID *AllocateForCaller(size_t Size, const std::string &Label);
  EFI_STATUS AllocatePoolService(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
  EFI_STATUS FreePoolService(VOID *Buffer);
  // Driver blocks of the current boot still allocated and not handed over.
  std::vector<PoolBlock> Leaks() const;
  std::string DescribeLeaks() const;

  // ----- Reporting -----
  void Record(std::string Service, std::string Arguments = {});
  void RecordUnsupported(const char *Service);
  // A test failure that does not stop the simulation.
  void Fail(const std::string &Message);
  EFI_STATUS InstallConfigurationTableService(const EFI_GUID *Guid, VOID *Table);

 private:
  struct BootState;
  RunResult RunGuarded(const std::function<EFI_STATUS()> &Code);
  void KeepAlive(std::shared_ptr<void> Object);
  void BuildTables();
  void InstallCoreProtocols();
  void RefreshSystemTableCrc();
  BootState &State();

  MachineOptions Options_;
  VariableStore Variables_;
  HardwareModels Hardware_;
  PcdDatabase Pcd_;
  HobList Hobs_;
  PoolAccounting Pool_;
  CallTrace Trace_;
  std::deque<ImageSpec> Images_;
  std::vector<std::shared_ptr<Device>> Devices_;
  std::vector<ResetRequest> Resets_;
  std::vector<std::string> Unsupported_;
  std::vector<std::string> TplViolations_;
  std::unique_ptr<BootState> Boot_;
  unsigned BootNumber_ = 0;
  unsigned ResetsToReturnFrom_ = 0;
  bool Ended_ = false;
  uint64_t Now_ = 0;
  uint32_t MonotonicCalls_ = 0;
  std::optional<uint64_t> PowerCutAtWrites_;
};

}  // namespace sim

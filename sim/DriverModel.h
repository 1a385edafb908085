/** @file
  The UEFI driver model and the DXE dispatcher of one boot, driven by
  simulated drivers: C++ objects whose Supported and Start play a driver
  binding. ConnectController offers a controller to every dispatched
  driver (the ones named by the caller first) and, when recursive, connects
  the children the drivers created. Dispatch runs DXE drivers that were not
  dispatched yet (once their dependencies are installed) and answers
  EFI_NOT_FOUND when none was.
**/
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/Common.h"

namespace sim {

class Machine;

class SimDriver {
 public:
  virtual ~SimDriver() = default;
  virtual std::string Name() const = 0;
  // Whether the driver would manage Controller (RemainingPath may be null).
  virtual bool Supported(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) = 0;
  // Starts managing Controller; children come from Machine::AddChild.
  virtual EFI_STATUS Start(Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *RemainingPath) = 0;
  // Stops managing Controller. The default destroys the children the driver
  // made with Machine::AddChild.
  virtual EFI_STATUS Stop(Machine &M, EFI_HANDLE Controller);
  // The driver's image handle, set when it is added.
  EFI_HANDLE ImageHandle() const { return ImageHandle_; }

 private:
  friend class DriverModel;
  EFI_HANDLE ImageHandle_ = nullptr;
};

// A DXE driver waiting for the dispatcher.
struct PendingDriver {
  std::string Name;
  std::vector<EFI_GUID> Depex;  // protocols that must be installed first
  std::function<void(Machine &)> Entry;
  bool Dispatched = false;
};

class DriverModel {
 public:
  explicit DriverModel(Machine &Owner) : Machine_(Owner) {}

  // --- services ---
  EFI_STATUS Connect(EFI_HANDLE Controller, EFI_HANDLE *DriverImages, EFI_DEVICE_PATH_PROTOCOL *RemainingPath,
                     BOOLEAN Recursive);
  EFI_STATUS Disconnect(EFI_HANDLE Controller, EFI_HANDLE DriverImage, EFI_HANDLE Child);
  EFI_STATUS Dispatch();

  // --- for device models and tests ---
  // Makes a driver available to ConnectController now (it gets an image
  // handle of its own).
  SimDriver &Add(std::unique_ptr<SimDriver> Driver);
  // A DXE driver that the next Dispatch runs once Depex is satisfied.
  void AddPending(PendingDriver Driver);
  const std::vector<std::string> &DispatchedNames() const { return Dispatched_; }
  // Which drivers manage Controller.
  std::vector<SimDriver *> Managing(EFI_HANDLE Controller);
  void RecordChild(SimDriver *Driver, EFI_HANDLE Controller, EFI_HANDLE Child);
  std::vector<EFI_HANDLE> ChildrenOf(SimDriver *Driver, EFI_HANDLE Controller);
  void ForgetChild(EFI_HANDLE Child);

 private:
  struct Binding {
    SimDriver *Driver;
    EFI_HANDLE Controller;
    std::vector<EFI_HANDLE> Children;
  };
  SimDriver *ByImage(EFI_HANDLE Image);
  bool Started(SimDriver *Driver, EFI_HANDLE Controller);
  bool DepexSatisfied(const PendingDriver &Driver);
  EFI_STATUS ConnectOne(EFI_HANDLE Controller, EFI_HANDLE *DriverImages, EFI_DEVICE_PATH_PROTOCOL *RemainingPath);

  Machine &Machine_;
  std::vector<std::unique_ptr<SimDriver>> Drivers_;
  std::vector<Binding> Bindings_;
  std::vector<PendingDriver> Pending_;
  std::vector<std::string> Dispatched_;
  int Depth_ = 0;
};

}  // namespace sim

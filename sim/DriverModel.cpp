/** @file
  ConnectController, DisconnectController and the DXE dispatcher.
**/
#include "sim/DriverModel.h"

#include <algorithm>

#include "sim/Machine.h"

namespace sim {

namespace {

// Deeper than any real device tree: a driver that makes a child its own
// parent would otherwise recurse for ever.
constexpr int MAX_CONNECT_DEPTH = 32;

}  // namespace

// ChildrenOf returns a copy of the child list, so the loop stays valid even if the binding's own
// list shrinks while children are destroyed.
EFI_STATUS SimDriver::Stop(Machine &M, EFI_HANDLE Controller) {
  for (EFI_HANDLE Child : M.Drivers().ChildrenOf(this, Controller)) {
    M.DestroyChild(*this, Controller, Child);
  }
  return EFI_SUCCESS;
}

SimDriver &DriverModel::Add(std::unique_ptr<SimDriver> Driver) {
  // The handle must be set before the driver joins Drivers_, because ByImage matches on it. After
  // the move Driver is null, so the reference comes from the stored pointer; it survives growth of
  // the vector, which moves only the pointers.
  Driver->ImageHandle_ = Machine_.CreateImageHandle(Driver->Name());
  Drivers_.push_back(std::move(Driver));
  return *Drivers_.back();
}

void DriverModel::AddPending(PendingDriver Driver) { Pending_.push_back(std::move(Driver)); }

SimDriver *DriverModel::ByImage(EFI_HANDLE Image) {
  for (auto &Driver : Drivers_) {
    if (Driver->ImageHandle_ == Image) {
      return Driver.get();
    }
  }
  return nullptr;
}

// ConnectOne records the binding before it calls Start, so this is already true while Start is
// still running.
bool DriverModel::Started(SimDriver *Driver, EFI_HANDLE Controller) {
  return std::any_of(Bindings_.begin(), Bindings_.end(),
                     [&](const Binding &Bound) { return Bound.Driver == Driver && Bound.Controller == Controller; });
}

std::vector<SimDriver *> DriverModel::Managing(EFI_HANDLE Controller) {
  std::vector<SimDriver *> Out;
  for (Binding &Bound : Bindings_) {
    if (Bound.Controller == Controller) {
      Out.push_back(Bound.Driver);
    }
  }
  return Out;
}

// Without a binding for this pair a new one is created, which also makes the driver count as
// managing Controller.
void DriverModel::RecordChild(SimDriver *Driver, EFI_HANDLE Controller, EFI_HANDLE Child) {
  for (Binding &Bound : Bindings_) {
    if (Bound.Driver == Driver && Bound.Controller == Controller) {
      Bound.Children.push_back(Child);
      return;
    }
  }
  Bindings_.push_back({Driver, Controller, {Child}});
}

std::vector<EFI_HANDLE> DriverModel::ChildrenOf(SimDriver *Driver, EFI_HANDLE Controller) {
  for (Binding &Bound : Bindings_) {
    if (Bound.Driver == Driver && Bound.Controller == Controller) {
      return Bound.Children;
    }
  }
  return {};
}

// Looks in every binding because the caller does not say which driver made the child. A binding
// left without children remains: its driver still manages the controller.
void DriverModel::ForgetChild(EFI_HANDLE Child) {
  for (Binding &Bound : Bindings_) {
    std::erase(Bound.Children, Child);
  }
}

EFI_STATUS DriverModel::ConnectOne(EFI_HANDLE Controller, EFI_HANDLE *DriverImages,
                                   EFI_DEVICE_PATH_PROTOCOL *RemainingPath) {
  // Drivers the caller named come first, then every other one in the order
  // they were added.
  std::vector<SimDriver *> Order;
  // DriverImages is a null-terminated list, or null for no preference; handles that belong to no
  // driver are skipped. With A, B and C added in that order and {C, A} named, the order becomes C,
  // A, B.
  for (EFI_HANDLE *Image = DriverImages; Image != nullptr && *Image != nullptr; Image++) {
    if (SimDriver *Named = ByImage(*Image)) {
      Order.push_back(Named);
    }
  }
  for (auto &Driver : Drivers_) {
    if (std::find(Order.begin(), Order.end(), Driver.get()) == Order.end()) {
      Order.push_back(Driver.get());
    }
  }
  bool AnyStarted = false;
  for (SimDriver *Driver : Order) {
    if (Started(Driver, Controller) || !Driver->Supported(Machine_, Controller, RemainingPath)) {
      continue;
    }
    // Recorded before Start so that RecordChild finds it and a nested Connect of the same
    // controller does not start the driver twice. The second Started test avoids a duplicate when
    // Supported itself led to a binding.
    if (!Started(Driver, Controller)) {
      Bindings_.push_back({Driver, Controller, {}});
    }
    if (EFI_ERROR(Driver->Start(Machine_, Controller, RemainingPath))) {
      // After a failed Start only a binding without children is dropped. One that lists children
      // stays, so ChildrenOf and Disconnect can still reach them.
      std::erase_if(Bindings_, [&](const Binding &Bound) {
        return Bound.Driver == Driver && Bound.Controller == Controller && Bound.Children.empty();
      });
      continue;
    }
    AnyStarted = true;
  }
  // Only a start made by this call counts: if the drivers that fit already manage the controller,
  // the answer is EFI_NOT_FOUND.
  return AnyStarted ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS DriverModel::Connect(EFI_HANDLE Controller, EFI_HANDLE *DriverImages,
                                EFI_DEVICE_PATH_PROTOCOL *RemainingPath, BOOLEAN Recursive) {
  if (Machine_.Handles().Find(Controller) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Depth_ >= MAX_CONNECT_DEPTH) {
    throw SimulationError("ConnectController nested deeper than any device tree: a driver loops");
  }
  Depth_++;
  EFI_STATUS Status = ConnectOne(Controller, DriverImages, RemainingPath);
  // Children are connected even when no driver started here. The named drivers and RemainingPath
  // apply to the top controller only, and the children's results do not change Status.
  if (Recursive) {
    for (EFI_HANDLE Child : Machine_.Handles().Children(Controller)) {
      Connect(Child, nullptr, nullptr, TRUE);
    }
  }
  Depth_--;
  return Status;
}

EFI_STATUS DriverModel::Disconnect(EFI_HANDLE Controller, EFI_HANDLE DriverImage, EFI_HANDLE Child) {
  if (Machine_.Handles().Find(Controller) == nullptr ||
      (DriverImage != nullptr && Machine_.Handles().Find(DriverImage) == nullptr) ||
      (Child != nullptr && Machine_.Handles().Find(Child) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // Collected first, because the loop below erases from Bindings_ and Stop may change it too.
  std::vector<SimDriver *> Stopping;
  for (Binding &Bound : Bindings_) {
    if (Bound.Controller == Controller && (DriverImage == nullptr || Bound.Driver->ImageHandle_ == DriverImage)) {
      Stopping.push_back(Bound.Driver);
    }
  }
  for (SimDriver *Driver : Stopping) {
    // With a Child given, only that child is destroyed; the driver keeps its binding and goes on
    // managing Controller.
    if (Child != nullptr) {
      std::vector<EFI_HANDLE> Children = ChildrenOf(Driver, Controller);
      if (std::find(Children.begin(), Children.end(), Child) != Children.end()) {
        Machine_.DestroyChild(*Driver, Controller, Child);
      }
      continue;
    }
    // The first failure ends the call. Drivers stopped before it stay unbound, while the failing
    // one keeps its binding.
    if (EFI_ERROR(Driver->Stop(Machine_, Controller))) {
      return EFI_DEVICE_ERROR;
    }
    std::erase_if(Bindings_, [&](const Binding &Bound) { return Bound.Driver == Driver && Bound.Controller == Controller; });
  }
  return EFI_SUCCESS;
}

// An empty Depex is satisfied at once.
bool DriverModel::DepexSatisfied(const PendingDriver &Driver) {
  return std::all_of(Driver.Depex.begin(), Driver.Depex.end(),
                     [&](const EFI_GUID &Guid) { return !Machine_.Handles().Handles(&Guid).empty(); });
}

EFI_STATUS DriverModel::Dispatch() {
  bool Any = false;
  // Passes repeat until one runs nothing, since an entry may install what an earlier driver waits
  // for. If A needs a protocol that B installs, pass one skips A and runs B, pass two runs A, and
  // pass three ends the loop.
  for (bool Progress = true; Progress;) {
    Progress = false;
    // By index: an entry may add further pending drivers.
    for (size_t Index = 0; Index < Pending_.size(); Index++) {
      if (Pending_[Index].Dispatched || !DepexSatisfied(Pending_[Index])) {
        continue;
      }
      // Marked before the entry runs, so a nested Dispatch cannot run it again.
      Pending_[Index].Dispatched = true;
      Dispatched_.push_back(Pending_[Index].Name);
      // A copy, because the entry may call AddPending, and growth of Pending_ would destroy the
      // function while it executes.
      std::function<void(Machine &)> Entry = Pending_[Index].Entry;
      Entry(Machine_);
      Any = Progress = true;
    }
  }
  return Any ? EFI_SUCCESS : EFI_NOT_FOUND;
}

}  // namespace sim

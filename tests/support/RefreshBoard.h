/** @file
  Test fixture: a board whose boot manager publishes its hook record (with
  its reserved descriptions) and the refresh enable marker, with bootable
  devices added one by one, the driver started on it, and readers of the
  stored options as another driver sees them in the variable store.
**/
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hooks/BootOptionRefreshHook.h"
#include "platform/PathComparison.h"
#include "refresh/BootOptionRefresh.h"
#include "refresh/OptionDevices.h"
#include "refresh/OptionReconcile.h"
#include "sim/MachineTest.h"
#include "me/MeInterfaces.h"
#include "sim/devices/BootManagerHooks.h"

namespace refresh_test {

using sim::Bytes;

// A device that can be unplugged between boots: while unplugged, nothing of
// it (controller, disks, handles) exists.
class Pluggable : public sim::Device {
 public:
  explicit Pluggable(std::shared_ptr<sim::Device> Inner) : Inner_(std::move(Inner)) {}
  void Install(sim::Machine &M) override {
    if (Plugged) {
      Inner_->Install(M);
    }
  }
  bool Plugged = true;

 private:
  std::shared_ptr<sim::Device> Inner_;
};

// A Boot#### as stored, decoded.
struct StoredOption {
  UINT32 Attributes = 0;
  std::u16string Description;
  std::string Path;
  Bytes OptionalData;
  std::optional<UINT32> Flags;  // the trailer's flags word, when there is a trailer
  bool operator==(const StoredOption &) const = default;
};
std::ostream &operator<<(std::ostream &Out, const StoredOption &Option);

// The 16 bytes of the automatically created option's mark.
Bytes EnumeratedMark();
// A load option image, with the trailer (Flags, signature) when Flags is set.
Bytes LoadOptionImage(UINT32 Attributes, const std::u16string &Description, const Bytes &Path, const Bytes &OptionalData,
                      std::optional<UINT32> Flags);

// BootOrder and a Boot#### as another driver reads them from M's store.
std::vector<UINT16> BootOrderOf(const sim::Machine &M);
std::optional<StoredOption> OptionOf(const sim::Machine &M, UINT16 Number);

class RefreshBoard : public sim::MachineTest {
 protected:
  void SetUp() override;

  // Boots the machine, starts the driver and connects every controller as
  // the boot manager has done by the time it calls the refresh.
  void Start();
  // RefreshBootOptions, run on the booted machine.
  EFI_STATUS Refresh();

  std::vector<UINT16> BootOrder();
  void PutBootOrder(const std::vector<UINT16> &Numbers);
  std::optional<StoredOption> Option(UINT16 Number);
  Bytes OptionBytes(UINT16 Number);
  void PutOption(UINT16 Number, const StoredOption &Option, const Bytes &Path);
  std::optional<Bytes> Backup(UINT32 Number);
  // Boot#### writes of the last run (SetVariable calls with a size).
  unsigned OptionWrites();

  std::string PathText(EFI_HANDLE Handle);

  sim::BootManagerHooks *Hooks = nullptr;
};

}  // namespace refresh_test

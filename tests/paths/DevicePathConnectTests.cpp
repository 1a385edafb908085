/** @file
  ConnectDevicePath and ConnectAllControllers on a machine whose controllers
  are not connected yet.
**/
#include <algorithm>

#include "support/BootExecFixture.h"
#include "paths/DevicePathConnect.h"

namespace bootexec_test {
namespace {

using sim::path::Build;

// A SATA controller with one MBR disk; nothing is connected at boot.
class ConnectTest : public BootExecTest {
 protected:
  void SetUp() override {
    BootExecTest::SetUp();
    AttachDisk(MbrImage(0x12345678, {{64, 128}}));
  }
  Bytes Partition() const { return PartitionPath(0, MbrHdNode(0x12345678, 1, 64, 128)); }
  EFI_STATUS Connect(const Bytes &Path, EFI_HANDLE *Handle = nullptr) {
    Bytes Copy = Path;
    return ConnectDevicePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy.data()), Handle);
  }
};

TEST_F(ConnectTest, ConnectsEachLevelUntilTheWholePathExists) {
  StartDriver();
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(Connect(Partition(), &Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, Sim.Handles().FindByDevicePath(Partition()));
  EXPECT_EQ(Sim.Trace().ArgumentsOf("ConnectController"),
            (std::vector<std::string>{"SATA controller", "disk 0", "disk 0 partition 1"}));
  EXPECT_EQ(Sim.Trace().Count("Dispatch"), 0u);
}

// A driver that takes nothing and notes the remaining path each controller
// is offered with (empty for none).
class RemainingPathRecorder : public sim::SimDriver {
 public:
  explicit RemainingPathRecorder(std::vector<std::pair<std::string, Bytes>> &Seen) : Seen_(Seen) {}
  std::string Name() const override { return "recorder"; }
  bool Supported(sim::Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *Remaining) override {
    Seen_.emplace_back(M.Handles().NameOf(Controller), Remaining != nullptr ? sim::path::Copy(Remaining) : Bytes{});
    return false;
  }
  EFI_STATUS Start(sim::Machine &, EFI_HANDLE, const EFI_DEVICE_PATH_PROTOCOL *) override { return EFI_UNSUPPORTED; }

 private:
  std::vector<std::pair<std::string, Bytes>> &Seen_;
};

// Each level is connected with the rest of the path below it, so that a
// bus driver makes only the child the path names; the last with none.
TEST_F(ConnectTest, EachLevelIsOfferedTheRestOfThePath) {
  StartDriver();
  std::vector<std::pair<std::string, Bytes>> Seen;
  Sim.Drivers().Add(std::make_unique<RemainingPathRecorder>(Seen));
  ASSERT_EQ(Connect(Partition()), EFI_SUCCESS);
  Bytes Hd = MbrHdNode(0x12345678, 1, 64, 128);
  EXPECT_EQ(Seen, (std::vector<std::pair<std::string, Bytes>>{{"SATA controller", Build({sim::SataNode(0), Hd})},
                                                              {"disk 0", Build({Hd})},
                                                              {"disk 0 partition 1", Bytes{}}}));
}

// The partition driver is a DXE driver not dispatched yet: connecting the
// disk makes no partitions until the dispatcher runs it.
class LateDriverTest : public BootExecTest {
 protected:
  void SetUp() override {
    AttachDisk(MbrImage(0x12345678, {{64, 128}}));
    Sim.OnBoot([](sim::Machine &B) {
      B.Drivers().AddPending({"PartitionDxe", {}, [](sim::Machine &M) {
                                M.Drivers().Add(std::make_unique<sim::PartitionDriver>());
                              }});
    });
  }
};

TEST_F(LateDriverTest, RunsTheDispatcherAtApplicationLevelWhenADriverIsMissing) {
  StartDriver();
  Bytes Partition = PartitionPath(0, MbrHdNode(0x12345678, 1, 64, 128));
  EXPECT_EQ(ConnectDevicePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Partition.data()), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Sim.Trace().Count("Dispatch"), 1u) << "once, when the partition level did not appear";
  EXPECT_EQ(Sim.Drivers().DispatchedNames(), std::vector<std::string>{"PartitionDxe"});
}

TEST_F(ConnectTest, AboveApplicationLevelAMissingLevelIsNotFound) {
  Bytes Missing = PartitionPath(3, MbrHdNode(0x12345678, 1, 64, 128));
  StartDriver();
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  EFI_STATUS Status = Connect(Missing);
  gBS->RestoreTPL(Old);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_EQ(Sim.Trace().Count("Dispatch"), 0u);

  EXPECT_EQ(Connect(Missing), EFI_NOT_FOUND) << "the dispatcher found nothing to run";
  EXPECT_EQ(Sim.Trace().Count("Dispatch"), 1u);
}

TEST_F(ConnectTest, NullPathAndUnknownRoot) {
  StartDriver();
  EXPECT_EQ(ConnectDevicePath(nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Connect(Build({sim::path::AcpiNode(0x0A0341D0, 7)})), EFI_NOT_FOUND);
}

TEST_F(ConnectTest, ConnectAllControllersConnectsRecursivelyThenDispatchesOnce) {
  StartDriver();
  ConnectAllControllers();
  EXPECT_NE(Sim.Handles().FindByDevicePath(Partition()), nullptr);
  EXPECT_EQ(Sim.Trace().Count("Dispatch"), 1u);
  auto Calls = Sim.Trace().ArgumentsOf("ConnectController");
  EXPECT_TRUE(std::all_of(Calls.begin(), Calls.end(),
                          [](const std::string &A) { return A.find("recursive") != std::string::npos; }));
}

}  // namespace
}  // namespace bootexec_test

/** @file
  The Block I/O handle of the device a boot option names: a full path, a
  short-form hard-drive path expanded against the disks, and paths that
  name no device.
**/
#include <algorithm>

#include "paths/OptionBlockIo.h"
#include "support/BootExecFixture.h"

namespace bootexec_test {
namespace {

using sim::path::Build;

class OptionBlockIoTest : public BootExecTest {
 protected:
  void SetUp() override {
    BootExecTest::SetUp();
    AttachDisk(MbrImage(0x11110000, {{64, 128}}));
    AttachDisk(MbrImage(0x22220000, {{64, 128}}));
  }
  uint64_t AllHandleSearches() {
    auto Calls = Sim.Trace().ArgumentsOf("LocateHandleBuffer");
    return std::count_if(Calls.begin(), Calls.end(), [](const std::string &A) { return A.rfind("0 ", 0) == 0; });
  }
};

TEST_F(OptionBlockIoTest, FullPathsAndShortFormsFindTheirBlockIo) {
  StartDriver();
  for (EFI_HANDLE Handle : Sim.Handles().Handles()) {
    gBS->ConnectController(Handle, nullptr, nullptr, TRUE);
  }
  Option Disk(DiskPath(1));
  EXPECT_EQ(FindBlockIoHandleOfEntry(&Disk), Sim.Handles().FindByDevicePath(DiskPath(1)));

  Bytes Hd = MbrHdNode(0x22220000, 1, 64, 128);
  Option Short(Build({Hd, sim::path::FileNode(u"\\EFI\\BOOT\\BOOTX64.EFI")}));
  EXPECT_EQ(FindBlockIoHandleOfEntry(&Short), Sim.Handles().FindByDevicePath(PartitionPath(1, Hd)));
}

// Only a short-form hard-drive path is worth the search of every disk.
TEST_F(OptionBlockIoTest, APathOfNoDeviceIsNotExpanded) {
  StartDriver();
  Option Absent(Build({sim::path::PciRoot(), sim::path::PciNode(0x1C, 4), sim::SataNode(0)}));
  EXPECT_EQ(FindBlockIoHandleOfEntry(&Absent), nullptr);
  EXPECT_EQ(AllHandleSearches(), 0u) << "nothing connected";
  Option Legacy(Bytes{BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0, 2, 0, 0, 0, 0, 0x7F, 0xFF, 4, 0});
  EXPECT_EQ(FindBlockIoHandleOfEntry(&Legacy), nullptr);
  EXPECT_EQ(FindBlockIoHandleOfEntry(nullptr), nullptr);
}

}  // namespace
}  // namespace bootexec_test

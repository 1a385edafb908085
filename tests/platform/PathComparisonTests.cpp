/** @file
  The path comparisons: order-free node-set inclusion of one path in
  another, and a stored option's path against a device's.
**/
#include "platform/PathComparison.h"
#include "support/BootExecFixture.h"

namespace bootexec_test {
namespace {

using sim::path::Build;
using sim::path::PciNode;
using sim::path::PciRoot;

// Inclusion counts duplicates: each node of A needs a node of B that no other node of A has taken.
// Two Sata nodes are therefore refused against a B holding one and accepted once B holds two,
// while an A with no nodes passes because nothing is left to pair.
TEST(PathNodesContainedIn, PairsEachNodeOnce) {
  sim::Machine M;
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  struct Row {
    const char *Case;
    Bytes A, B;
    bool Contained;
  };
  Bytes Sata = sim::SataNode(0);
  Bytes Hd = MbrHdNode(1, 1, 64, 128);
  // Rows are copied because the call takes non-const pointers, which data() of a const vector does
  // not give. The node of length 7 repeats the PCI node and adds a zero, so the lengths must agree
  // too.
  for (Row R : std::vector<Row>{
           {"in another order", Build({PciNode(31, 0), Sata}), Build({Sata, PciNode(31, 0), Hd}), true},
           {"a node twice, once in B", Build({Sata, Sata}), Build({Sata, PciNode(31, 0), Hd}), false},
           {"a node twice, twice in B", Build({Sata, Sata}), Build({Sata, Hd, Sata}), true},
           {"B has fewer nodes", Build({Sata, Hd}), Build({Sata}), false},
           {"same bytes, other length", Build({PciNode(31, 0)}), Build({Bytes{1, 1, 7, 0, 0, 31, 0}}), false},
           {"empty A", Build({}), Build({Sata}), true},
           {"malformed B", Build({Sata}), Bytes{0x03, 0x12, 0x00, 0x00}, false}}) {
    SCOPED_TRACE(R.Case);
    EXPECT_EQ(PathNodesContainedIn(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(R.A.data()),
                                   reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(R.B.data())),
              R.Contained);
  }
  // Null is not treated as an empty path, which as A would be contained.
  EXPECT_FALSE(PathNodesContainedIn(nullptr, nullptr));
  EXPECT_TRUE(sim::ExpectNoLeaks(M));
}

// Order matters for PCI nodes only. In the swapped row, and in the one with another function at
// the same place, every device node occurs somewhere in the option, so plain inclusion would
// accept both; comparing the PCI nodes position by position refuses them. Without PCI nodes, Sata
// is found behind Hd whatever its place.
TEST(PathMatchesDevice, PciNodesInOrderThenEveryNode) {
  sim::Machine M;
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  struct Row {
    const char *Case;
    Bytes Device, Option;
    bool Matches;
  };
  Bytes Sata = sim::SataNode(0);
  Bytes Hd = MbrHdNode(1, 1, 64, 128);
  for (Row R : std::vector<Row>{
           {"same disk", Build({PciRoot(), PciNode(0x1C, 0), PciNode(0, 0), Sata}),
            Build({PciRoot(), PciNode(0x1C, 0), PciNode(0, 0), Sata, Hd}), true},
           {"other function", Build({PciRoot(), PciNode(0x17, 1), Sata}), Build({PciRoot(), PciNode(0x17, 0), Sata, Hd}),
            false},
           // The second bridge's function differs where the option has it.
           {"other function at the same place", Build({PciRoot(), PciNode(0x1C, 0), PciNode(0, 1), Sata}),
            Build({PciRoot(), PciNode(0x1C, 0), PciNode(0, 0), PciNode(0, 1), Sata, Hd}), false},
           {"bridges swapped", Build({PciRoot(), PciNode(0x1C, 0), PciNode(0, 0), Sata}),
            Build({PciRoot(), PciNode(0, 0), PciNode(0x1C, 0), Sata, Hd}), false},
           {"option lacks a bridge", Build({PciRoot(), PciNode(0x1C, 0), PciNode(0, 0), Sata}),
            Build({PciRoot(), PciNode(0, 0), Sata}), false},
           {"no PCI node", Build({Sata}), Build({Hd, Sata}), true},
           {"device is only the end", Build({}), Build({Sata}), false}}) {
    SCOPED_TRACE(R.Case);
    EXPECT_EQ(PathMatchesDevice(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(R.Device.data()),
                                reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(R.Option.data())),
              R.Matches);
  }
  // A device path of only an end node is refused above, unlike the empty A of the inclusion test,
  // and null is refused as well.
  EXPECT_FALSE(PathMatchesDevice(nullptr, nullptr));
  EXPECT_TRUE(sim::ExpectNoLeaks(M));
}

}  // namespace
}  // namespace bootexec_test

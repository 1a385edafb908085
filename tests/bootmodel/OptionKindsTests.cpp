/** @file
  Classification of boot options by their paths: device kinds, and the
  platform permission lists.
**/
#include "bootmodel/OptionKinds.h"
#include "bootmodel/PlatformBootLists.h"
#include "bootmodel/PlatformBootOrderTable.h"
#include "core/DriverState.h"
#include "support/BootExecFixture.h"

namespace bootexec_test {
namespace {

using sim::path::Build;
using sim::path::PciNode;
using sim::path::PciRoot;

// Checks how boot options are classified as network, USB or removable, and which of them the
// platform lists allow to boot. Small builders produce device path nodes and the raw bytes of the
// three list variables; the tests put these into an Option or into the simulated variable store
// and compare the answers with expected values. Loaded lists stay cached, so a variable changed
// later takes effect with a forced reload, and the fixture drops the cache before its base class
// tears down. The last test repeats the load with failing allocations.
Bytes MacNode() {
  Bytes Node = {MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 37, 0};
  Node.resize(37, 0);
  return Node;
}
Bytes Ipv4Node() {
  Bytes Node = {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 27, 0};
  Node.resize(27, 0);
  return Node;
}
Bytes Ipv6Node() {
  Bytes Node = {MESSAGING_DEVICE_PATH, MSG_IPv6_DP, 60, 0};
  Node.resize(60, 0);
  return Node;
}
// Eleven bytes: the 4-byte header, vendor and product 0xFFFF, which match any device, then class
// 8, subclass 6 and protocol 0x50 (mass storage, SCSI, bulk-only).
Bytes UsbClassNode() { return {MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 6, 0x50}; }
// The type is stored low byte first, then come two status bytes and a lone string terminator, 9
// bytes in all. The tests pass 1 for floppy, 2 for hard disk and 6 for embedded network.
Bytes BbsNode(UINT16 DeviceType) {
  return {BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0, static_cast<UINT8>(DeviceType), static_cast<UINT8>(DeviceType >> 8), 0, 0, 0};
}
Bytes SataDisk() { return Build({PciRoot(), PciNode(0x17, 0), sim::SataNode(0)}); }

// Optional data of a legacy option, low byte first: index 18 becomes {0x12, 0x00}.
Bytes BbsIndex(UINT16 Index) { return {static_cast<UINT8>(Index), static_cast<UINT8>(Index >> 8)}; }

class ClassificationTest : public BootExecTest {
 protected:
  void SetUp() override {
    BootExecTest::SetUp();
    StartDriver();
  }
  void TearDown() override {
    // The reload works through the simulated machine, so it has to run before the base fixture
    // tears down.
    DropPlatformListCache();
    BootExecTest::TearDown();
  }
  // The lists are held for the driver's life; a reload that finds them gone
  // gives their blocks back, so the leak check sees only real leaks.
  void DropPlatformListCache() {
    for (const char16_t *Name : {u"QV_UefiBootOrder", u"QV_LegacyBootOrder", u"QV_BootOptions"}) {
      Sim.Variables().Remove(Name, gPlatformVendorGuid);
    }
    // TRUE forces a reload past the cache. With the three variables gone it fails, and a failed
    // reload keeps no list.
    LoadPlatformBootLists(TRUE);
  }
};

TEST_F(ClassificationTest, DeviceKinds) {
  struct Row {
    const char *Case;
    Option Opt;
    bool Network, Usb, Removable;
  };
  Bytes Nic = Build({PciRoot(), PciNode(0x1F, 6)});
  // Cuts off the 4-byte end node that Build appended. Left in, it would end the path at the
  // controller and hide the network nodes added behind it.
  Nic.resize(Nic.size() - 4);
  // Hands the open head to Build as if it were one node in front of the others, so the joined path
  // is closed by a single end node.
  auto Under = [](Bytes Head, std::vector<Bytes> Nodes) {
    Nodes.insert(Nodes.begin(), Bytes(Head.begin(), Head.end()));
    return Build(Nodes);
  };
  Bytes UsbPath = Build({PciRoot(), PciNode(0x14, 0), sim::UsbNode(3, 0)});
  // The last node decides on network: IPv4 followed by MAC does not count. For legacy options the
  // index in the optional data decides on USB, 18 to 20 being in and the neighbours 17 and 21 out.
  // Network and USB win over the removable class, so a removable USB device is reported as USB
  // alone. The class is compared as a whole value: REMOVABLE | 0x20 is not removable.
  std::vector<Row> Rows = {
      {"ends in IPv4", Option(Under(Nic, {MacNode(), Ipv4Node()})), true, false, false},
      {"ends in IPv6", Option(Under(Nic, {MacNode(), Ipv6Node()})), true, false, false},
      {"IPv4 then MAC", Option(Under(Nic, {Ipv4Node(), MacNode()})), false, false, false},
      {"removable network", Option(Under(Nic, {MacNode(), Ipv4Node()}), BOOT_DEVICE_CLASS_REMOVABLE), true, false, false},
      {"legacy BBS index 17", Option(Build({BbsNode(2)}), 0, BbsIndex(17)), false, false, false},
      {"legacy BBS index 18", Option(Build({BbsNode(2)}), 0, BbsIndex(18)), false, true, false},
      {"legacy BBS index 19", Option(Build({BbsNode(2)}), 0, BbsIndex(19)), false, true, false},
      {"legacy BBS index 20", Option(Build({BbsNode(2)}), 0, BbsIndex(20)), false, true, false},
      {"legacy BBS index 21", Option(Build({BbsNode(2)}), 0, BbsIndex(21)), false, false, false},
      // One byte is no index (nothing is read past it).
      {"legacy one byte of optional data", Option(Build({BbsNode(2)}), 0, Bytes{18}), false, false, false},
      {"legacy without optional data", Option(Build({BbsNode(2)})), false, false, false},
      {"legacy removable network", Option(Build({BbsNode(6)}), BOOT_DEVICE_CLASS_REMOVABLE, BbsIndex(3)), false,
       false, false},
      {"legacy removable floppy", Option(Build({BbsNode(1)}), BOOT_DEVICE_CLASS_REMOVABLE, BbsIndex(3)), false, false,
       true},
      {"removable class on USB", Option(UsbPath, BOOT_DEVICE_CLASS_REMOVABLE), false, true, false},
      {"USB class short form", Option(Build({UsbClassNode()})), false, true, false},
      {"removable SATA", Option(SataDisk(), BOOT_DEVICE_CLASS_REMOVABLE), false, false, true},
      {"fixed SATA", Option(SataDisk(), BOOT_DEVICE_CLASS_FIXED), false, false, false},
      {"class bits beyond removable", Option(SataDisk(), BOOT_DEVICE_CLASS_REMOVABLE | 0x20), false, false, false},
      // Without a readable path the device class alone decides.
      {"no path", Option(Bytes{}, BOOT_DEVICE_CLASS_REMOVABLE), false, false, true},
      {"malformed path", Option(Bytes{0x03, 0x05, 0x00, 0x00}, BOOT_DEVICE_CLASS_REMOVABLE), false, false, true},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Case);
    EXPECT_EQ(IsNetworkOption(&R.Opt), R.Network);
    EXPECT_EQ(IsUsbOption(&R.Opt), R.Usb);
    EXPECT_EQ(IsRemovableMediaOption(&R.Opt), R.Removable);
  }
  // A null path or option is a valid question with the answer no, not an error.
  EXPECT_FALSE(PathHasUsbNode(nullptr));
  EXPECT_FALSE(IsUsbOption(nullptr));
}

// PLATFORM_BOOT_ORDER_TABLE bytes: entries (number, enabled) in order.
Bytes OrderTable(UINT8 ListEnabled, const std::vector<std::pair<UINT16, UINT8>> &Entries) {
  // The 104 bytes hold 25 entries: the count at 0, order bytes from 2, two-byte option numbers
  // from 27, the list's own flag at 77 and the entry flags from 79. The parts meet exactly, as 2 +
  // 25 = 27, 27 + 50 = 77 and 79 + 25 = 104.
  Bytes Table(104, 0);
  Table[0] = static_cast<UINT8>(Entries.size());
  // Callers must pass no more than 25 entries, or the parts overwrite each other. A first entry
  // {1, 0} sets byte 2 to 1, bytes 27 and 28 to 1 and 0, and byte 79 to 0.
  for (size_t Index = 0; Index < Entries.size(); Index++) {
    Table[2 + Index] = static_cast<UINT8>(Index + 1);
    Table[27 + 2 * Index] = static_cast<UINT8>(Entries[Index].first);
    Table[28 + 2 * Index] = static_cast<UINT8>(Entries[Index].first >> 8);
    Table[79 + Index] = Entries[Index].second;
  }
  Table[77] = ListEnabled;
  return Table;
}

// Byte 4 permits removable media and byte 5 permits USB, so a variable of four bytes carries
// neither permission.
Bytes BootOptions(UINT8 Removable, UINT8 Usb) { return {0, 0, 0, 0, Removable, Usb, 0, 0}; }

struct ListsRow {
  const char *Case;
  Bytes Uefi, Legacy, Options;  // empty: absent
  Option Opt;
  bool Bootable;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of dumping
// the raw bytes of the row.
void PrintTo(const ListsRow &Row, std::ostream *Out) { *Out << Row.Case; }

class BootableTest : public ClassificationTest, public ::testing::WithParamInterface<ListsRow> {};

TEST_P(BootableTest, FollowsThePlatformLists) {
  const ListsRow &R = GetParam();
  // The pairs hold pointers into the row, so the tables are not copied. The driver already runs at
  // this point, so the expected answers depend on the lists being read when the option is queried.
  for (auto [Name, Data] : {std::pair{u"QV_UefiBootOrder", &R.Uefi}, std::pair{u"QV_LegacyBootOrder", &R.Legacy},
                            std::pair{u"QV_BootOptions", &R.Options}}) {
    if (!Data->empty()) {
      Sim.Variables().Put(Name, gPlatformVendorGuid, 7, *Data);
    }
  }
  EXPECT_EQ(IsOptionBootable(&R.Opt), R.Bootable);
  DropPlatformListCache();
}

const UINT32 APP = LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP;
// The number is what the list entries refer to: Fixed(1) is governed by an entry {1, x}, while
// Fixed(7) matches none of the tables below.
Option Fixed(UINTN Number, UINT32 Attributes = LOAD_OPTION_ACTIVE, UINT32 Flags = BOOT_DEVICE_CLASS_FIXED) {
  return Option(SataDisk(), Flags, {}, Attributes, Number);
}
// The signature is set after construction because the blocked flag counts only in an entry that
// carries it; with signature 0 the same flag is ignored.
Option Blocked(UINT32 Signature) {
  Option O = Fixed(1, LOAD_OPTION_ACTIVE, BOOT_DEVICE_CLASS_FIXED | BOOT_FLAG_BLOCKED);
  O.Entry.Signature = Signature;
  return O;
}
Bytes UsbStick() { return Build({PciRoot(), PciNode(0x14, 0), sim::UsbNode(1, 0)}); }

// An option passes unless something forbids it: an unlisted number is allowed, and the first of
// two entries for one number decides. A list that is off stops its options except applications,
// and even those fail if their entry is disabled. A load needs all three variables. If one is
// missing, a fixed-disk application still boots, but an ordinary option does not, nor does a USB
// application, although the stored options permit USB.
INSTANTIATE_TEST_SUITE_P(
    Lists, BootableTest,
    ::testing::Values(
        ListsRow{"listed and enabled", OrderTable(1, {{1, 1}}), OrderTable(1, {}), BootOptions(1, 1), Fixed(1), true},
        ListsRow{"not listed", OrderTable(1, {{2, 0}}), OrderTable(1, {}), BootOptions(1, 1), Fixed(1), true},
        ListsRow{"listed disabled", OrderTable(1, {{1, 0}}), OrderTable(1, {}), BootOptions(1, 1), Fixed(1), false},
        // Any non-zero flag enables an entry.
        ListsRow{"listed with flag 2", OrderTable(1, {{1, 2}}), OrderTable(1, {}), BootOptions(1, 1), Fixed(1), true},
        ListsRow{"UEFI list off", OrderTable(0, {{1, 1}}), OrderTable(1, {}), BootOptions(1, 1), Fixed(1), false},
        ListsRow{"UEFI list off, application", OrderTable(0, {}), OrderTable(1, {}), BootOptions(1, 1), Fixed(1, APP),
                 true},
        // Only the application category passes a list that is off.
        ListsRow{"UEFI list off, other category", OrderTable(0, {}), OrderTable(1, {}), BootOptions(1, 1),
                 Fixed(1, LOAD_OPTION_ACTIVE | 0x200), false},
        ListsRow{"UEFI list off, disabled application", OrderTable(0, {{1, 0}}), OrderTable(1, {}), BootOptions(1, 1),
                 Fixed(1, APP), false},
        ListsRow{"listed twice, first disabled", OrderTable(1, {{1, 0}, {1, 1}}), OrderTable(1, {}), BootOptions(1, 1),
                 Fixed(1), false},
        ListsRow{"listed twice, first enabled", OrderTable(1, {{1, 1}, {1, 0}}), OrderTable(1, {}), BootOptions(1, 1),
                 Fixed(1), true},
        ListsRow{"USB allowed", OrderTable(1, {}), OrderTable(1, {}), BootOptions(0, 1),
                 Option(UsbStick(), BOOT_DEVICE_CLASS_REMOVABLE), true},
        ListsRow{"USB forbidden", OrderTable(1, {}), OrderTable(1, {}), BootOptions(1, 0),
                 Option(UsbStick(), BOOT_DEVICE_CLASS_REMOVABLE), false},
        ListsRow{"removable forbidden", OrderTable(1, {}), OrderTable(1, {}), BootOptions(0, 1),
                 Fixed(1, LOAD_OPTION_ACTIVE, BOOT_DEVICE_CLASS_REMOVABLE), false},
        ListsRow{"removable allowed", OrderTable(1, {}), OrderTable(1, {}), BootOptions(1, 0),
                 Fixed(1, LOAD_OPTION_ACTIVE, BOOT_DEVICE_CLASS_REMOVABLE), true},
        ListsRow{"blocked", OrderTable(1, {}), OrderTable(1, {}), BootOptions(1, 1), Blocked(BOOT_ENTRY_SIGNATURE),
                 false},
        ListsRow{"blocked bit without the signature", OrderTable(1, {}), OrderTable(1, {}), BootOptions(1, 1),
                 Blocked(0), true},
        ListsRow{"legacy list off", OrderTable(1, {}), OrderTable(0, {}), BootOptions(1, 1),
                 Option(Build({BbsNode(2)}), 0, BbsIndex(3)), false},
        ListsRow{"legacy entry disabled in the legacy list", OrderTable(1, {}), OrderTable(1, {{1, 0}}),
                 BootOptions(1, 1), Option(Build({BbsNode(2)}), 0, BbsIndex(3)), false},
        ListsRow{"legacy entry ignores the UEFI list", OrderTable(1, {{1, 0}}), OrderTable(1, {}), BootOptions(1, 1),
                 Option(Build({BbsNode(2)}), 0, BbsIndex(3)), true},
        ListsRow{"lists missing, boot option", {}, OrderTable(1, {}), BootOptions(1, 1), Fixed(1), false},
        ListsRow{"lists missing, application", OrderTable(1, {}), OrderTable(1, {}), {}, Fixed(1, APP), true},
        ListsRow{"lists missing, USB application", OrderTable(1, {}), {}, BootOptions(1, 1),
                 Option(UsbStick(), 0, {}, APP), false},
        ListsRow{"table cut short", [] {
                   Bytes T = OrderTable(1, {{1, 0}});
                   // Sixty bytes end before the list flag at 77 and the entry flags at 79. The
                   // disabled entry 1 would forbid this application, so the expected true shows
                   // that the table is rejected and the lists count as missing.
                   T.resize(60);
                   return T;
                 }(),
                 OrderTable(1, {}), BootOptions(1, 1), Fixed(1, APP), true},
        ListsRow{"count above 25", [] {
                   Bytes T = OrderTable(1, {{1, 1}});
                   // The count claims 200 entries where 25 fit. The table is still used, since an
                   // ordinary option would not boot with the lists missing, and the search for
                   // number 7 finds nothing.
                   T[0] = 200;
                   return T;
                 }(),
                 OrderTable(1, {}), BootOptions(1, 1), Fixed(7), true},
        ListsRow{"options variable too short", OrderTable(1, {}), OrderTable(1, {}), Bytes{1, 1, 1, 1},
                 Option(UsbStick()), false}),
    [](const auto &Info) {
      // Test names may hold only letters, digits and underscores, and must differ within the
      // suite: "listed with flag 2" becomes "listed_with_flag_2".
      std::string Name = Info.param.Case;
      for (char &C : Name) {
        // isalnum is undefined for negative values, which a plain char can have, hence the cast.
        C = std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
      }
      return Name;
    });

TEST_F(ClassificationTest, PlatformListsAreCachedUntilAReload) {
  Sim.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, OrderTable(1, {{1, 1}}));
  Sim.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, OrderTable(1, {}));
  Sim.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, BootOptions(1, 1));
  Option O = Fixed(1);
  // This first query loads the lists and fills the cache that the next steps test.
  EXPECT_FALSE(IsOptionDisabledInPlatformList(&O));

  Sim.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, OrderTable(1, {{1, 0}}));
  EXPECT_FALSE(IsOptionDisabledInPlatformList(&O)) << "the cached list";
  EXPECT_TRUE(LoadPlatformBootLists(TRUE));
  EXPECT_TRUE(IsOptionDisabledInPlatformList(&O));

  // One missing variable is enough to fail the whole load, although both order tables are still
  // stored.
  Sim.Variables().Remove(u"QV_BootOptions", gPlatformVendorGuid);
  EXPECT_FALSE(LoadPlatformBootLists(TRUE));
  // Counted after the failed reload, so a higher count below can come only from the unforced call
  // reading again.
  uint64_t Reads = Sim.Trace().Count("GetVariable");
  EXPECT_FALSE(LoadPlatformBootLists(FALSE)) << "a failed load is tried again";
  EXPECT_GT(Sim.Trace().Count("GetVariable"), Reads);
}

TEST(PlatformBootLists, FailingAllocationsLeaveNoCacheBehind) {
  sim::ForEachFailingAllocation([](sim::Machine &M) {
    M.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, OrderTable(1, {{1, 1}}));
    M.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, OrderTable(1, {}));
    M.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, BootOptions(1, 1));
    M.Boot();
    // There is no fixture here, so each pass binds the services to its own machine and clears the
    // driver state itself.
    InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
    ResetDriverState();
    Option O = Fixed(1);
    // The answer is not checked, because it depends on which allocation failed; the pass is about
    // what stays allocated.
    IsOptionBootable(&O);
    // FALSE accepts a cached list or tries the load again. Only on success are blocks held that
    // must be given back before the pass ends.
    if (LoadPlatformBootLists(FALSE)) {
      // Held for the driver's life; a failed reload gives it back.
      for (const char16_t *Name : {u"QV_UefiBootOrder", u"QV_LegacyBootOrder", u"QV_BootOptions"}) {
        M.Variables().Remove(Name, gPlatformVendorGuid);
      }
      LoadPlatformBootLists(TRUE);
    }
  });
}

}  // namespace
}  // namespace bootexec_test

/** @file
  The handle database: LocateDevicePath by longest prefix, installation
  order in the lookups, all-or-nothing multiple installs, and the driver
  model (recursive ConnectController with open information, Dispatch).
**/
#include <cstring>

#include "sim/MachineTest.h"

namespace {

using sim::Bytes;
namespace path = sim::path;

// Builds small handle databases in the simulator and checks the boot services that search, change
// and connect them. The two made-up protocols mark handles: BusLike stands on controllers that
// BusDriver accepts, and BlockIoLike is what DeviceDriver puts on their children. In the connect
// test control passes from ConnectController to BusDriver, which creates child handles, and on a
// recursive call to DeviceDriver, which recognises those children by name. The dispatch test uses
// BusLike as a dependency that one waiting driver supplies to another.
constexpr EFI_GUID BlockIoLike = {0xB10C0000, 0x1, 0x2, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr EFI_GUID BusLike = {0xB0500000, 0x1, 0x2, {2, 2, 2, 2, 2, 2, 2, 2}};

using HandleTest = sim::BootedMachineTest;

struct PrefixCase {
  const char *Name;
  const EFI_GUID *Protocol;
  std::vector<Bytes> Query;
  const char *Expected;       // handle name, or null for EFI_NOT_FOUND
  size_t RemainingNodes;      // nodes left before the end node
};

TEST_F(HandleTest, LocateDevicePathTakesTheLongestPrefixAndLeavesTheRest) {
  Bytes Root = path::PciRoot(0), Bridge = path::PciNode(0x1C, 0), Disk = path::PciNode(0, 0);
  Bytes File = path::FileNode(u"\\EFI\\BOOT\\BOOTX64.EFI");
  EFI_HANDLE RootHandle = Sim.AddDevicePathHandle(path::Build({Root}), "root");
  EFI_HANDLE BridgeHandle = Sim.AddDevicePathHandle(path::Build({Root, Bridge}), "bridge");
  Sim.AddDevicePathHandle(path::Build({Root, Bridge, Disk}), "disk");
  int Table = 0;
  // Both installs can share one Table because this test looks only at which handle carries a
  // protocol, never at the interface behind it.
  Sim.InstallProtocol(RootHandle, BusLike, &Table);
  Sim.InstallProtocol(BridgeHandle, BlockIoLike, &Table);

  // RemainingNodes is the query length less the nodes matched. BusLike is only on the root, so a
  // query of root, bridge and disk matches one node and leaves 2. The sibling case fails because
  // the shared root does not carry BlockIoLike.
  const PrefixCase Cases[] = {
      {"deepest device path", &gEfiDevicePathProtocolGuid, {Root, Bridge, Disk, File}, "disk", 1},
      {"exact match", &gEfiDevicePathProtocolGuid, {Root, Bridge}, "bridge", 0},
      {"only the bridge has the protocol", &BlockIoLike, {Root, Bridge, Disk, File}, "bridge", 2},
      {"only the root has the protocol", &BusLike, {Root, Bridge, Disk}, "root", 2},
      {"a sibling path shares only the root", &BlockIoLike, {Root, path::PciNode(0x1F, 2)}, nullptr, 0},
      {"another root", &gEfiDevicePathProtocolGuid, {path::PciRoot(1), Bridge}, nullptr, 0},
  };
  for (const PrefixCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Bytes Query = path::Build(Case.Query);
    // LocateDevicePath advances this pointer inside Query's buffer, so Query has to stay alive and
    // unchanged until the remainder is compared.
    auto *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Query.data());
    EFI_HANDLE Device = nullptr;
    EFI_STATUS Status = BS->LocateDevicePath(Case.Protocol, &Remaining, &Device);
    if (Case.Expected == nullptr) {
      EXPECT_EQ(Status, EFI_NOT_FOUND);
      // When nothing matches, the caller's path pointer must still be at the start.
      EXPECT_EQ(Remaining, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Query.data()));
      continue;
    }
    ASSERT_EQ(Status, EFI_SUCCESS);
    EXPECT_EQ(Sim.Handles().NameOf(Device), Case.Expected);
    // Takes the last RemainingNodes nodes of the query. For the exact match that is an empty list,
    // and the remainder must be a bare end node.
    std::vector<Bytes> Rest(Case.Query.end() - Case.RemainingNodes, Case.Query.end());
    EXPECT_EQ(path::Copy(Remaining), path::Build(Rest));
  }
}

TEST_F(HandleTest, LookupsFollowInstallationOrderAndBuffersAreTheCallersToFree) {
  int Tables[3] = {};
  // Creation order and installation order differ for this handle on purpose: it has to come last
  // in the results although it was created first.
  EFI_HANDLE Later = Sim.CreateHandle("created first, installed last");
  EFI_HANDLE A = Sim.InstallProtocol(nullptr, BusLike, &Tables[0]);
  EFI_HANDLE B = Sim.InstallProtocol(nullptr, BusLike, &Tables[1]);
  Sim.InstallProtocol(Later, BusLike, &Tables[2]);

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(BS->LocateHandleBuffer(ByProtocol, &BusLike, nullptr, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ(Count, 3u);
  EXPECT_EQ(Handles[0], A);
  EXPECT_EQ(Handles[1], B);
  EXPECT_EQ(Handles[2], Later);
  // The returned buffer is pool memory that now belongs to the caller, so it counts as one
  // outstanding allocation until FreePool.
  EXPECT_EQ(Sim.Leaks().size(), 1u);
  BS->FreePool(Handles);

  // Room for one handle while three match: the call must fail and report the full size needed, not
  // return a partial list.
  UINTN Size = sizeof(EFI_HANDLE);
  EFI_HANDLE One[1] = {};
  ASSERT_EQ(BS->LocateHandle(ByProtocol, &BusLike, nullptr, &Size, One), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 3 * sizeof(EFI_HANDLE));
  VOID *Interface = nullptr;
  ASSERT_EQ(BS->LocateProtocol(&BusLike, nullptr, &Interface), EFI_SUCCESS);
  // With no registration given, LocateProtocol returns the interface installed first, which is the
  // one on A.
  EXPECT_EQ(Interface, &Tables[0]);

  EFI_GUID **Guids = nullptr;
  ASSERT_EQ(BS->ProtocolsPerHandle(A, &Guids, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  EXPECT_TRUE(*Guids[0] == BusLike);
  BS->FreePool(Guids);
}

TEST_F(HandleTest, InstallMultipleIsAllOrNothing) {
  int Tables[2] = {};
  EFI_HANDLE Handle = Sim.InstallProtocol(nullptr, BlockIoLike, &Tables[0]);
  // The second pair is already on the handle: the first is taken back.
  EFI_HANDLE Same = Handle;
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Same, &BusLike, &Tables[1], &BlockIoLike, &Tables[1], nullptr),
            EFI_INVALID_PARAMETER);
  // BusLike was the first pair and would have succeeded alone, so its absence shows the rollback.
  // The refusal of BlockIoLike depends on the GUID; the interface pointer offered differs from the
  // installed one.
  EXPECT_EQ(Sim.Handles().Interface(Handle, BusLike), nullptr);
  // A device path that another handle has is refused.
  Bytes Path = path::Build({path::PciRoot(0)});
  Sim.AddDevicePathHandle(Path, "root");
  EFI_HANDLE Fresh = nullptr;
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Fresh, &gEfiDevicePathProtocolGuid, Path.data(), nullptr, nullptr,
                                                  nullptr),
            EFI_ALREADY_STARTED);
  // The refused call must not leave a new, empty handle behind in the caller's variable.
  EXPECT_EQ(Fresh, nullptr);
}

// A bus driver: on a controller with BusLike it makes two children, each
// PCI node below it; a device driver puts BlockIoLike on every child.
class BusDriver : public sim::SimDriver {
 public:
  std::string Name() const override { return "BusDriver"; }
  bool Supported(sim::Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) override {
    return M.Handles().Interface(Controller, BusLike) != nullptr;
  }
  EFI_STATUS Start(sim::Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) override {
    // The names matter: DeviceDriver accepts a controller only if its name begins with "child", so
    // renaming these would leave the children without BlockIoLike.
    M.AddChild(*this, Controller, path::PciNode(1, 0), "child1");
    M.AddChild(*this, Controller, path::PciNode(2, 0), "child2");
    return EFI_SUCCESS;
  }
};

class DeviceDriver : public sim::SimDriver {
 public:
  std::string Name() const override { return "DeviceDriver"; }
  bool Supported(sim::Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) override {
    // rfind with position 0 can match only at the start, which makes this a prefix test: "child1"
    // passes and "root" does not.
    return M.Handles().NameOf(Controller).rfind("child", 0) == 0;
  }
  EFI_STATUS Start(sim::Machine &M, EFI_HANDLE Controller, const EFI_DEVICE_PATH_PROTOCOL *) override {
    M.InstallProtocol(Controller, BlockIoLike, &Table);
    return EFI_SUCCESS;
  }
  // Serves as the interface installed on each child. It is a member so that its address stays
  // valid as long as the driver object does, beyond the return of Start.
  int Table = 0;
};

TEST_F(HandleTest, RecursiveConnectBuildsTheTreeAndOpenInformationShowsTheChildren) {
  EFI_HANDLE Root = Sim.AddDevicePathHandle(path::Build({path::PciRoot(0)}), "root");
  int Table = 0;
  Sim.InstallProtocol(Root, BusLike, &Table);
  // Ownership moves into the driver list; the reference is kept because the child opens are
  // checked against this driver's image handle.
  sim::SimDriver &Bus = Sim.Drivers().Add(std::make_unique<BusDriver>());
  Sim.Drivers().Add(std::make_unique<DeviceDriver>());

  // Without recursion only the bus driver runs. Its two children exist afterwards but are not
  // connected, so no handle carries BlockIoLike yet.
  EXPECT_EQ(BS->ConnectController(Root, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_TRUE(Sim.Handles().Handles(&BlockIoLike).empty());
  // Connecting again starts nothing new on the root but reaches the children.
  EXPECT_EQ(BS->ConnectController(Root, nullptr, nullptr, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(Sim.Handles().Handles(&BlockIoLike).size(), 2u);

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(BS->OpenProtocolInformation(Root, &gEfiDevicePathProtocolGuid, &Entries, &Count), EFI_SUCCESS);
  size_t ChildOpens = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    // The device path may have been opened in other ways too, so only the entries that record a
    // parent-child link are counted.
    if (Entries[Index].Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) {
      EXPECT_EQ(Entries[Index].AgentHandle, Bus.ImageHandle());
      ChildOpens++;
    }
  }
  EXPECT_EQ(ChildOpens, 2u);
  BS->FreePool(Entries);

  EXPECT_EQ(BS->DisconnectController(Root, nullptr, nullptr), EFI_SUCCESS);
  // Disconnecting the root must also undo what DeviceDriver installed on the children below it.
  EXPECT_TRUE(Sim.Handles().Handles(&BlockIoLike).empty());
}

TEST_F(HandleTest, DispatchRunsWaitingDriversOnceTheirDependenciesAreThere) {
  int Table = 0;
  std::vector<std::string> Ran;
  // Added before the driver it depends on, so it cannot run in the order of adding. First has no
  // dependencies and installs BusLike, which releases Second within the same Dispatch call.
  Sim.Drivers().AddPending({"Second", {BusLike}, [&](sim::Machine &) { Ran.push_back("Second"); }});
  Sim.Drivers().AddPending({"First", {}, [&](sim::Machine &M) {
                              Ran.push_back("First");
                              M.InstallProtocol(nullptr, BusLike, &Table);
                            }});
  EXPECT_EQ(Sim.DxeServices()->Dispatch(), EFI_SUCCESS);
  EXPECT_EQ(Ran, (std::vector<std::string>{"First", "Second"}));
  // Both drivers have run and left the queue, so a further pass finds nothing to start.
  EXPECT_EQ(Sim.DxeServices()->Dispatch(), EFI_NOT_FOUND);
}

}  // namespace

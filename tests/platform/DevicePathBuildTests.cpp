/** @file
  Building device paths in pool: duplicate, append a path, a node and an
  instance, the instance walk, file-path nodes. Every result is compared
  with literal bytes and with the exact size of its pool block.
**/
#include <initializer_list>

#include "support/PlatformFixture.h"

namespace {

using BYTES = std::vector<UINT8>;

// PciRoot(0x0): ACPI node with HID PNP0A03 (EISA-compressed 0x0A0341D0).
const BYTES ROOT = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00};
// A PCI node stores the function before the device, so the last two bytes read 0x02, 0x1F for
// device 0x1F, function 2.
const BYTES SATA_BRIDGE = {0x01, 0x01, 0x06, 0x00, 0x02, 0x1F};  // Pci(0x1F,0x2)
const BYTES ME_STORAGE = {0x01, 0x01, 0x06, 0x00, 0x02, 0x16};   // Pci(0x16,0x2)
const BYTES END = {0x7F, 0xFF, 0x04, 0x00};
// It differs from END only in the subtype and has the same length, so one can replace the other in
// place without changing the size of a path.
const BYTES END_INSTANCE = {0x7F, 0x01, 0x04, 0x00};

BYTES Join(std::initializer_list<BYTES> Parts) {
  BYTES All;
  for (const BYTES &Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

// This is a view into the vector, not a copy: the vector must outlive the pointer and must not be
// resized while it is in use.
const EFI_DEVICE_PATH_PROTOCOL *PathOf(const BYTES &Bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes.data());
}

class DevicePathBuildTest : public PlatformTest {
 protected:
  // Owns Path and checks it holds exactly Expected, in a block of that size.
  void ExpectPath(EFI_DEVICE_PATH_PROTOCOL *Path, const BYTES &Expected) {
    // Ownership is taken before the first assertion, because a failing ASSERT returns from this
    // function at once and the block would otherwise leak.
    DevicePathPtr Owner(Path);
    ASSERT_NE(Path, nullptr);
    const sim::PoolBlock *Block = Sim.Pool().Find(Path);
    ASSERT_NE(Block, nullptr);
    // The exact block size is checked as well as the bytes, since spare room after the end node
    // would not show in the byte comparison.
    EXPECT_EQ(Block->Size, Expected.size());
    EXPECT_EQ(BytesOf(Path, Expected.size()), Expected);
  }
};

TEST_F(DevicePathBuildTest, DuplicateCopiesValidPathsOnly) {
  const BYTES Path = Join({ROOT, SATA_BRIDGE, END});
  ExpectPath(DuplicateDevicePath(PathOf(Path)), Path);
  // A walk that advances by the node length would never get past a node of length 0.
  const BYTES ZeroLength = Join({{0x01, 0x01, 0x00, 0x00}, END});
  EXPECT_EQ(DuplicateDevicePath(PathOf(ZeroLength)), nullptr);
  // All eight bytes that the end node claims are present, so the path is refused for the end
  // node's length and not for running past its data.
  const BYTES LongEnd = Join({ROOT, {0x7F, 0xFF, 0x08, 0x00, 0, 0, 0, 0}});
  EXPECT_EQ(DuplicateDevicePath(PathOf(LongEnd)), nullptr);
  EXPECT_EQ(DuplicateDevicePath(nullptr), nullptr);
}

TEST_F(DevicePathBuildTest, AppendPathDropsTheFirstEndNode) {
  const BYTES Root = Join({ROOT, END});
  const BYTES Bridge = Join({SATA_BRIDGE, END});
  // The sizes are 16 and 10 bytes and the result is 22, not 26, because only the second path's end
  // node remains.
  ExpectPath(AppendDevicePath(PathOf(Root), PathOf(Bridge)), Join({ROOT, SATA_BRIDGE, END}));
  ExpectPath(AppendDevicePath(nullptr, PathOf(Bridge)), Bridge);
  ExpectPath(AppendDevicePath(PathOf(Root), nullptr), Root);
  // Null counts as an empty path here, so two nulls give a lone end node, not null.
  ExpectPath(AppendDevicePath(nullptr, nullptr), END);
  const BYTES Broken = Join({{0x01, 0x01, 0x02, 0x00}, END});
  // A malformed path is refused on either side; its node length 2 is less than the four-byte
  // header.
  EXPECT_EQ(AppendDevicePath(PathOf(Root), PathOf(Broken)), nullptr);
  EXPECT_EQ(AppendDevicePath(PathOf(Broken), PathOf(Root)), nullptr);
}

TEST_F(DevicePathBuildTest, AppendNodeAddsOneNodeBeforeTheEnd) {
  const BYTES Root = Join({ROOT, END});
  // ME_STORAGE is passed as a bare node without an end node, so the call must take its extent from
  // the node's own length.
  ExpectPath(AppendDevicePathNode(PathOf(Root), PathOf(ME_STORAGE)), Join({ROOT, ME_STORAGE, END}));
  ExpectPath(AppendDevicePathNode(nullptr, PathOf(ME_STORAGE)), Join({ME_STORAGE, END}));
  ExpectPath(AppendDevicePathNode(PathOf(Root), nullptr), Root);
  const BYTES ShortNode = {0x01, 0x01, 0x03, 0x00};
  EXPECT_EQ(AppendDevicePathNode(PathOf(Root), PathOf(ShortNode)), nullptr);
}

TEST_F(DevicePathBuildTest, MultiInstancePathsAppendAndWalk) {
  const BYTES First = Join({ROOT, SATA_BRIDGE, END});
  const BYTES Second = Join({ROOT, ME_STORAGE, END});
  const BYTES Third = Join({ME_STORAGE, END});
  DevicePathPtr Two(AppendDevicePathInstance(PathOf(First), PathOf(Second)));
  ASSERT_TRUE(Two);
  // First and Second are 22 bytes each and the result is 44: the first end node turns into an
  // end-of-instance node of the same length, so nothing is added or lost.
  EXPECT_EQ(GetDevicePathSize(Two.Get()), First.size() + Second.size());
  const BYTES Expected = Join({ROOT, SATA_BRIDGE, END_INSTANCE, ROOT, ME_STORAGE, END_INSTANCE, ME_STORAGE, END});
  DevicePathPtr Three(AppendDevicePathInstance(Two.Get(), PathOf(Third)));
  // ExpectPath frees what it is given, so Three has to release the block or it would be freed
  // twice.
  ExpectPath(Three.Release(), Expected);

  // The walk hands out each instance with an end-of-entire-path node.
  BYTES Image = Expected;
  auto *Cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image.data());
  EXPECT_TRUE(IsDevicePathMultiInstance(Cursor));
  for (const BYTES &Instance : {First, Second, Third}) {
    UINTN Size = 0;
    // Each call returns a new pool block, which ExpectPath frees, and moves Cursor to the next
    // instance. After the third, Cursor is null, which ends the walk.
    EFI_DEVICE_PATH_PROTOCOL *Copy = GetNextDevicePathInstance(&Cursor, &Size);
    EXPECT_EQ(Size, Instance.size());
    ExpectPath(Copy, Instance);
  }
  EXPECT_EQ(Cursor, nullptr);
  // Size starts at 1 so that the zero below can only have been written by the call.
  UINTN Size = 1;
  EXPECT_EQ(GetNextDevicePathInstance(&Cursor, &Size), nullptr);
  EXPECT_EQ(Size, 0u);

  EXPECT_FALSE(IsDevicePathMultiInstance(PathOf(First)));
  ExpectPath(AppendDevicePathInstance(nullptr, PathOf(Third)), Third);
  // A null instance gives null, whereas AppendDevicePath with a null second path returns a copy of
  // the first.
  EXPECT_EQ(AppendDevicePathInstance(PathOf(First), nullptr), nullptr);
}

TEST_F(DevicePathBuildTest, InstanceWalkStopsOnAMalformedPath) {
  // The second instance has a zero-length node: nothing is handed out.
  BYTES Image = Join({ROOT, END_INSTANCE, {0x01, 0x01, 0x00, 0x00}, END});
  auto *Cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image.data());
  UINTN Size = 1;
  // The first instance is well formed on its own, so the whole path has to be checked before any
  // part of it is copied.
  EXPECT_EQ(GetNextDevicePathInstance(&Cursor, &Size), nullptr);
  // The null cursor makes a caller that loops on it stop instead of trying the same path again.
  EXPECT_EQ(Cursor, nullptr);
  EXPECT_EQ(Size, 0u);
}

// Media file path node 4/4: length 4 + the name's bytes with its null.
const BYTES LOADER_NODE = {0x04, 0x04, 0x12, 0x00, '\\', 0, 'A', 0, '.', 0, 'E', 0, 'F', 0, 'I', 0, 0, 0};

TEST_F(DevicePathBuildTest, FilePathNodesHoldTheTerminatedName) {
  // The result is a complete path, the file node followed by an end node, not a bare node. The
  // name has 6 characters and a null, 14 bytes, which with the header gives the length 0x12.
  ExpectPath(FileDevicePathNode(u"\\A.EFI"), Join({LOADER_NODE, END}));
  EXPECT_EQ(FileDevicePathNode(nullptr), nullptr);

  const BYTES Disk = Join({ROOT, SATA_BRIDGE, END});
  EFI_HANDLE DiskHandle = Sim.AddDevicePathHandle(Disk, "disk");
  ExpectPath(FileDevicePath(DiskHandle, u"\\A.EFI"), Join({ROOT, SATA_BRIDGE, LOADER_NODE, END}));
  // Without a device path on the handle, or without a handle, just the file.
  ExpectPath(FileDevicePath(Sim.SystemTable()->ConsoleOutHandle, u"\\A.EFI"), Join({LOADER_NODE, END}));
  ExpectPath(FileDevicePath(nullptr, u"\\A.EFI"), Join({LOADER_NODE, END}));
}

// The node's 16-bit length holds the header and at most 0xFFFA bytes of
// name: 32764 characters and the null.
TEST_F(DevicePathBuildTest, FilePathNodesRefuseANameTheirLengthCannotHold) {
  std::u16string Longest(32764, u'a');
  EFI_DEVICE_PATH_PROTOCOL *Node = FileDevicePathNode(Longest.c_str());
  ASSERT_NE(Node, nullptr);
  // 32764 characters and the null take 65530 bytes, 0xFFFA; the four-byte header makes 0xFFFE.
  EXPECT_EQ(DevicePathNodeLength(Node), 0xFFFEu);
  FreePool(Node);
  // One more character makes the node 65536 bytes, which would wrap to 0 in the 16-bit length
  // field.
  std::u16string TooLong(32765, u'a');
  EXPECT_EQ(FileDevicePathNode(TooLong.c_str()), nullptr);
}

TEST_F(DevicePathBuildTest, AnInstanceThatCannotBeCopiedHasNoSize) {
  BYTES Image = Join({ROOT, END_INSTANCE, SATA_BRIDGE, END});
  auto *Cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Image.data());
  UINTN Size = 1;
  // The very next pool allocation is made to fail. The path itself is well formed, so the copy is
  // the only step that can go wrong, and Size must be 0 rather than the first instance's 16 bytes.
  Sim.Pool().FailAllocation(Sim.Pool().Attempts() + 1);
  EXPECT_EQ(GetNextDevicePathInstance(&Cursor, &Size), nullptr);
  EXPECT_EQ(Size, 0u);
}

TEST_F(DevicePathBuildTest, DevicePathFromHandleIsTheInstalledInterface) {
  EFI_HANDLE DiskHandle = Sim.AddDevicePathHandle(Join({ROOT, END}), "disk");
  VOID *Installed = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(DiskHandle, &gEfiDevicePathProtocolGuid, &Installed), EFI_SUCCESS);
  // The pointers themselves are compared: the caller gets the installed interface, not a copy, and
  // must not free it.
  EXPECT_EQ(DevicePathFromHandle(DiskHandle), Installed);
  EXPECT_EQ(DevicePathFromHandle(Sim.SystemTable()->ConsoleOutHandle), nullptr);
  EXPECT_EQ(DevicePathFromHandle(nullptr), nullptr);
}

TEST_F(DevicePathBuildTest, CreateDeviceNodeIsZeroFilled) {
  // The length 10 counts the four-byte header, which leaves six zeroed bytes. No end node is
  // added, so the result is not yet a path that can be walked.
  ExpectPath(CreateDeviceNode(MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10), {0x03, 0x12, 0x0A, 0x00, 0, 0, 0, 0, 0, 0});
  // Length 3 cannot even hold the header.
  EXPECT_EQ(CreateDeviceNode(MESSAGING_DEVICE_PATH, MSG_SATA_DP, 3), nullptr);
}

}  // namespace

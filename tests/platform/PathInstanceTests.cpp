/** @file
  The path-instance helpers: the hard-drive node match of a short form, and
  removing or finding one instance of a multi-instance path.
**/
#include "platform/PathInstances.h"
#include "support/BootExecFixture.h"

namespace bootexec_test {
namespace {

using sim::path::Build;

// Each row's node is matched against Wanted. Partition number, start and size may differ, but the
// format byte at 0x28, the signature type at 0x29 and the signature at offset 24 must all agree.
TEST(MatchHardDriveNode, ComparesFormatSignatureTypeAndSignatureOnly) {
  struct Row {
    const char *Case;
    Bytes Node;
    bool Matches;
  };
  Bytes Wanted = Build({MbrHdNode(0x11223344, 1, 64, 128)});
  Bytes OtherGeometry = Build({MbrHdNode(0x11223344, 3, 1000, 5)});
  Bytes OtherSignature = Build({MbrHdNode(0x11223345, 1, 64, 128)});
  // Build puts the node first, so offsets in the path are also offsets in the node, and 0x29 is
  // its signature type.
  Bytes UnknownType = OtherGeometry;
  UnknownType[0x29] = 3;
  // Twenty bytes end before offset 24, so the node holds no part of a signature.
  Bytes Short = Build({Bytes(Wanted.begin(), Wanted.begin() + 20)});  // a hard-drive node cut short
  // In memory this GUID begins 44 33 22 11 and continues with zeros, just like the MBR signature,
  // so only the format and signature type tell the two apart.
  Bytes Gpt = Build({GptHdNode({0x11223344, 0, 0, {}}, 1, 64, 191)});
  Bytes OtherFormat = Wanted;
  OtherFormat[0x28] = 2;  // MBRType: GUID partition table, signature still MBR
  for (const Row &R : std::vector<Row>{{"other number, start and size", OtherGeometry, true},
                                       {"other signature", OtherSignature, false},
                                       {"GPT with the same leading bytes", Gpt, false},
                                       {"other partition format", OtherFormat, false},
                                       {"node shorter than its fields", Short, false}}) {
    SCOPED_TRACE(R.Case);
    sim::Machine M;
    M.Boot();
    InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
    // Dropping the last 4 bytes removes the end node that Build appended; left in, it would end
    // the path early. The PCI nodes in front make the match search for the hard-drive node instead
    // of looking at the first node only.
    Bytes A = Build({sim::path::PciRoot(), sim::path::PciNode(1, 0), Bytes(R.Node.begin(), R.Node.end() - 4)});
    EXPECT_EQ(MatchHardDriveNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(A.data()),
                                 reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Wanted.data())),
              R.Matches);
  }
  sim::Machine M;
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  // Both arguments are the same path, so no field can differ and only the unknown type can cause
  // the refusal.
  Bytes A = Build({Bytes(UnknownType.begin(), UnknownType.end() - 4)});
  EXPECT_FALSE(MatchHardDriveNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(A.data()),
                                  reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(A.data())))
      << "an unknown signature type matches nothing, not even itself";
  EXPECT_FALSE(MatchHardDriveNode(nullptr, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Wanted.data())));
}

// GUID signatures count in all their 16 bytes.
TEST(MatchHardDriveNode, GptSignaturesDifferingAfterTheirFirstBytesDoNotMatch) {
  sim::Machine M;
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  Bytes Wanted = Build({GptHdNode({0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}}, 1, 64, 191)});
  // Number and geometry differ from Wanted here, while the 16 signature bytes are equal.
  Bytes Same = Build({sim::path::PciRoot(), GptHdNode({0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}}, 2, 9, 9)});
  // The reverse case: the geometry is Wanted's and only the last signature byte differs, 9 against
  // 8. A comparison of the first 4 or 8 bytes would accept it.
  Bytes Other = Build({sim::path::PciRoot(), GptHdNode({0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 9}}, 1, 64, 191)});
  auto P = [](Bytes &B) { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(B.data()); };
  EXPECT_TRUE(MatchHardDriveNode(P(Same), P(Wanted)));
  EXPECT_FALSE(MatchHardDriveNode(P(Other), P(Wanted)));
}

// A hard-drive node cut short whose following bytes form a node of their
// own: the fields of the short node are not read from its neighbour.
TEST(MatchHardDriveNode, ANodeCutShortIsNotReadIntoTheNextNode) {
  sim::Machine M;
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  // Signature bytes 04 01 12 00: read as a node, media / hard drive of 18
  // bytes, which the signature's zeros, MBRType 1 and type 1 fill.
  Bytes Node = MbrHdNode(0x00120104, 1, 64, 128);
  // The cut falls exactly where the signature starts, so a read beyond this node would find
  // Wanted's signature, format and type in the neighbour and match.
  Bytes Cut(Node.begin(), Node.begin() + 24);  // the partition number, start and size only
  Bytes After(Node.begin() + 24, Node.end());
  Bytes Wanted = Build({Node});
  Bytes A = Build({sim::path::PciRoot(), Cut, After});
  // The path has to be well formed as a whole, or the refusal below could come from a broken path
  // and prove nothing about the short node.
  ASSERT_NE(GetDevicePathSize(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(A.data())), 0u);
  EXPECT_FALSE(MatchHardDriveNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(A.data()),
                                  reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Wanted.data())));
}

// Multi-instance helpers, on literal paths.
class PathInstanceTest : public BootExecTest {
 protected:
  void SetUp() override {
    BootExecTest::SetUp();
    StartDriver();
  }
  // The pointer refers to the vector's own storage, so Path must outlive it and must not be
  // resized meanwhile.
  EFI_DEVICE_PATH_PROTOCOL *P(Bytes &Path) { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()); }
};

// With the comparison limited to the shorter length, removing A also removes ALonger, which begins
// with the same PCI node. Of the three instances only B is left.
TEST_F(PathInstanceTest, RemovePathInstanceComparesOverTheShorterLength) {
  Bytes A = Build({sim::path::PciNode(1, 0)});
  Bytes B = Build({sim::path::PciNode(2, 0)});
  Bytes ALonger = Build({sim::path::PciNode(1, 0), sim::path::PciNode(3, 0)});
  Bytes Multi = MultiInstance({A, B, ALonger});

  EFI_DEVICE_PATH_PROTOCOL *Result = RemovePathInstance(P(Multi), P(A));
  ASSERT_NE(Result, nullptr);
  // B includes its end node, so the result must be a complete path of its own. It is a pool block
  // that the caller frees.
  EXPECT_EQ(BytesOf(Result), B);
  FreePool(Result);

  // Both copies go, not just the first, and an empty result is reported as null.
  Bytes OnlyA = MultiInstance({A, A});
  EXPECT_EQ(RemovePathInstance(P(OnlyA), P(A)), nullptr) << "nothing left";
  // Without an instance to remove, the caller gets its own pointer back and not a new block, so
  // freeing both the result and the input would free one block twice.
  EXPECT_EQ(RemovePathInstance(P(Multi), nullptr), P(Multi)) << "the first argument itself";
}

// Unlike RemovePathInstance, a common beginning is not enough here: A is not found although
// ALonger starts with it. The two hits cover an instance followed by another and the last one in
// the path.
TEST_F(PathInstanceTest, PathHasInstanceNeedsTheWholeInstance) {
  Bytes A = Build({sim::path::PciNode(1, 0)});
  Bytes ALonger = Build({sim::path::PciNode(1, 0), sim::path::PciNode(3, 0)});
  Bytes B = Build({sim::path::PciNode(2, 0)});
  Bytes Multi = MultiInstance({ALonger, B});

  EXPECT_TRUE(PathHasInstance(P(Multi), P(B)));
  EXPECT_TRUE(PathHasInstance(P(Multi), P(ALonger)));
  EXPECT_FALSE(PathHasInstance(P(Multi), P(A))) << "a prefix of an instance is not that instance";
  // The lengths are reversed here: the only instance has one PCI node and the wanted one has two,
  // so comparing over the wanted length would run past the instance.
  Bytes Single = MultiInstance({A});
  EXPECT_FALSE(PathHasInstance(P(Single), P(ALonger))) << "a shorter instance is compared within its own bytes";
}

}  // namespace
}  // namespace bootexec_test

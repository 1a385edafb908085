/** @file
  Builders of disk images, PE images and device paths for the boot
  execution tests, and their fixture.
**/
#include "support/BootExecFixture.h"

#include <cstring>

#include "core/DriverState.h"
#include "platform/Uefi.h"

namespace bootexec_test {

namespace {

// Copies the value in the host's byte order, which matches the little-endian PE fields on a
// little-endian host. Offset is unchecked, so the caller's buffer must reach past it.
void Put16(Bytes &Data, size_t Offset, UINT16 Value) { std::memcpy(Data.data() + Offset, &Value, 2); }
void Put32(Bytes &Data, size_t Offset, UINT32 Value) { std::memcpy(Data.data() + Offset, &Value, 4); }


}  // namespace

// Size must be at least 222 bytes, because the last field written, the subsystem, ends at 0x80 +
// 94.
Bytes PeImage(UINT16 Machine, UINT16 Subsystem, UINT16 Magic, size_t Size) {
  Bytes Image(Size, 0);
  Image[0] = 'M';
  Image[1] = 'Z';
  Put32(Image, 0x3C, 0x80);
  std::memcpy(Image.data() + 0x80, "PE\0\0", 4);
  Put16(Image, 0x80 + 4, Machine);
  // The optional header starts after the 4-byte signature and the 20-byte file header. The
  // subsystem lies 68 bytes into it, hence 92, in both PE32 and PE32+.
  Put16(Image, 0x80 + 24, Magic);
  Put16(Image, 0x80 + 92, Subsystem);
  return Image;
}

Bytes MultiInstance(const std::vector<Bytes> &Instances) {
  Bytes Out;
  for (size_t Index = 0; Index < Instances.size(); Index++) {
    Out.insert(Out.end(), Instances[Index].begin(), Instances[Index].end());
    if (Index + 1 < Instances.size()) {
      // Each path ends in a 4-byte end node (type, subtype, 16-bit length), so size - 3 is its
      // subtype. The last instance keeps its own, which ends the whole path.
      Out[Out.size() - 3] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
    }
  }
  return Out;
}

void BootExecTest::SetUp() { Sim.Add<sim::StorageDrivers>(); }

void BootExecTest::TearDown() {
  for (const auto &Tree : Trees_) {
    // EXPECT rather than ASSERT, so the base TearDown below still runs after a failure.
    EXPECT_EQ(Tree->OpenFiles, 0) << "files left open on a volume";
  }
  MachineTest::TearDown();
}

void BootExecTest::StartDriver() {
  Sim.Boot();
  InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
  ResetDriverState();
}

sim::StorageController &BootExecTest::Sata() {
  // Created on first use, so a test that attaches no disk gets no controller.
  if (Sata_ == nullptr) {
    Sata_ = &Sim.Add<sim::StorageController>(sim::SataControllerFunction());
  }
  return *Sata_;
}

std::shared_ptr<sim::Medium> BootExecTest::AttachDisk(Bytes Image, bool Removable) {
  auto Disk = std::make_shared<sim::Medium>();
  Disk->Data = std::move(Image);
  Disk->Removable = Removable;
  // Named by the count before attaching: the first is "disk 0".
  Sata().Attach("disk " + std::to_string(Sata().Disks().size()), Disk);
  return Disk;
}

Bytes BootExecTest::DiskPath(UINT16 Port) const {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(Port)});
}

Bytes BootExecTest::PartitionPath(UINT16 Port, const Bytes &HdNode) const {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(Port), HdNode});
}

std::shared_ptr<sim::FileTree> BootExecTest::NewTree() {
  // The fixture's own reference keeps the tree alive until TearDown has checked it.
  Trees_.push_back(std::make_shared<sim::FileTree>());
  return Trees_.back();
}

EFI_DEVICE_PATH_PROTOCOL *BootExecTest::PoolPath(const Bytes &Path) {
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Path.size(), Path.data()));
}

Bytes BootExecTest::BytesOf(const EFI_DEVICE_PATH_PROTOCOL *Path) { return sim::path::Copy(Path); }

Bytes BootExecTest::VariableBytes(const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = Sim.Variables().Find(Name, Guid);
  // An absent variable and one with empty data look the same here.
  return Found ? Found->Data : Bytes{};
}

UINT32 BootExecTest::VariableAttributes(const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = Sim.Variables().Find(Name, Guid);
  return Found ? Found->Attributes : 0;
}

}  // namespace bootexec_test

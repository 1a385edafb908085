/** @file
  The legacy board and the literal layouts of what it stores.
**/
#include "support/LegacyMachine.h"

#include <cstring>

#include "core/DriverGuids.h"
#include "sim/devices/BootDeviceStandIns.h"
#include "sim/devices/PciDevice.h"

namespace legacy_test {

namespace {

// Puts a legacy BIOS, storage controllers and two plain PCI devices on a machine, and converts
// boot options, platform lists and BBS nodes to literal bytes. The little-endian helpers carry the
// layouts: OptionImage writes what ParseOption reads, so a test can parse a stored option, change
// a field and write it back. The constructor fixes device numbers that the path builders and the
// BBS entry makers repeat, so moving a device means changing all of them. SetMfg and SetDesc take
// string space from one rising address, NextString_.
UINT16 Get16(const Bytes &Data, size_t Offset) { return static_cast<UINT16>(Data[Offset] | (Data[Offset + 1] << 8)); }
UINT32 Get32(const Bytes &Data, size_t Offset) { return Get16(Data, Offset) | (Get16(Data, Offset + 2) << 16); }
void Add16(Bytes &Data, UINT16 Value) {
  Data.push_back(static_cast<UINT8>(Value));
  Data.push_back(static_cast<UINT8>(Value >> 8));
}
void Add32(Bytes &Data, UINT32 Value) {
  Add16(Data, static_cast<UINT16>(Value));
  Add16(Data, static_cast<UINT16>(Value >> 16));
}

constexpr UINT32 kTrailerSignature = 0x51565349;  // "ISVQ"

sim::PciFunction Function(std::string Name, UINT8 Device, UINT8 BaseClass, UINT8 SubClass) {
  sim::PciFunction F;
  F.Name = std::move(Name);
  F.Device = Device;
  F.BaseClass = BaseClass;
  F.SubClass = SubClass;
  return F;
}

sim::DiskInfoData Info(const EFI_GUID &Interface) {
  sim::DiskInfoData Data;
  Data.Interface = Interface;
  return Data;
}

std::shared_ptr<sim::Medium> FixedDisk() {
  auto Disk = std::make_shared<sim::Medium>();
  Disk->Data.assign(64 * 512, 0);
  return Disk;
}

}  // namespace

// Expects a well-formed image, since neither the path length nor the description's terminator is
// checked against its size. With description "A" and a 10-byte path, the text is at 6, its
// terminator at 8, the path at 10 to 19, and a trailer puts the flags at 20 and the signature at
// 24.
StoredOption ParseOption(const Bytes &Image) {
  StoredOption Option;
  Option.Attributes = Get32(Image, 0);
  UINT16 PathLength = Get16(Image, 4);
  size_t Offset = 6;
  while (Get16(Image, Offset) != 0) {
    Option.Description.push_back(static_cast<char16_t>(Get16(Image, Offset)));
    Offset += 2;
  }
  Offset += 2;
  Option.Path.assign(Image.begin() + Offset, Image.begin() + Offset + PathLength);
  Offset += PathLength;
  size_t End = Image.size();
  // The length test comes first so that the signature is not looked for inside the path. Without a
  // trailer, everything after the path is optional data and Flags stays 0.
  if (End - Offset >= 8 && Get32(Image, End - 4) == kTrailerSignature) {
    Option.Flags = Get32(Image, End - 8);
    End -= 8;
  }
  Option.OptionalData.assign(Image.begin() + Offset, Image.begin() + End);
  return Option;
}

Bytes OptionImage(const StoredOption &Option) {
  Bytes Image;
  Add32(Image, Option.Attributes);
  Add16(Image, static_cast<UINT16>(Option.Path.size()));
  for (char16_t C : Option.Description) {
    Add16(Image, C);
  }
  Add16(Image, 0);
  Image.insert(Image.end(), Option.Path.begin(), Option.Path.end());
  Image.insert(Image.end(), Option.OptionalData.begin(), Option.OptionalData.end());
  // The trailer is written even when Flags is 0, so an option parsed from an image without one
  // grows by 8 bytes when written back.
  Add32(Image, Option.Flags);
  Add32(Image, kTrailerSignature);
  return Image;
}

Bytes PlatformList(const std::vector<UINT16> &Numbers, const std::vector<UINT8> &Order, int Count,
                   const std::vector<UINT8> &Enabled) {
  Bytes List(104, 0);
  // Count changes this byte alone: numbers {5, 6, 7} with Count 2 still store all three, which
  // lets a test leave entries beyond the used ones. Order is copied as given and need not match
  // Numbers in length; both have room for 25.
  List[0] = static_cast<UINT8>(Count < 0 ? Numbers.size() : Count);
  for (size_t Index = 0; Index < Order.size(); Index++) {
    List[2 + Index] = Order[Index];
  }
  for (size_t Index = 0; Index < Numbers.size(); Index++) {
    List[27 + 2 * Index] = static_cast<UINT8>(Numbers[Index]);
    List[28 + 2 * Index] = static_cast<UINT8>(Numbers[Index] >> 8);
    List[79 + Index] = Index < Enabled.size() ? Enabled[Index] : 1;
  }
  List[77] = 1;
  return List;
}

Bytes SataDiskPath(UINT16 Port) {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(Port)});
}
Bytes NvmePath(UINT32 Namespace) {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x1D, 0), sim::NvmeNamespaceNode(Namespace)});
}
Bytes PciPath(UINT8 Device, UINT8 Function) {
  return sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(Device, Function)});
}

Bytes BbsNode(UINT16 DeviceType, UINT16 Status, const std::string &Description) {
  Bytes Node = {0x05, 0x01};
  // The length covers the 4-byte header, type, status and the terminating zero, 9 bytes in all,
  // plus the text: "HDD" gives 12.
  Add16(Node, static_cast<UINT16>(Description.size() + 9));
  Add16(Node, DeviceType);
  Add16(Node, Status);
  Node.insert(Node.end(), Description.begin(), Description.end());
  Node.push_back(0);
  return Node;
}

Bytes LegacyPath(const Bytes &Node, const Bytes &DevicePath) {
  // BbsNode writes no end node, so the one in DevicePath is what terminates the result.
  Bytes Path = Node;
  Path.insert(Path.end(), DevicePath.begin(), DevicePath.end());
  return Path;
}

LegacyMachine::LegacyMachine(sim::Machine &M) : Machine(M) {
  Bios = &M.Add<sim::LegacyBios>();
  M.Add<sim::StorageDrivers>();
  Sata = &M.Add<sim::StorageController>(sim::SataControllerFunction());
  Disk0 = FixedDisk();
  // Info marks the disk as AHCI-attached; the NVMe namespaces below get the NVMe interface GUID
  // instead.
  Sata->Attach("disk 0", Disk0, sim::SataNode(0)).Info = Info(gEfiDiskInfoAhciInterfaceGuid);
  Cd = sim::CdMedium(sim::ElToritoImage());
  Sata->Attach("cd 1", Cd, sim::SataNode(1)).Info = Info(gEfiDiskInfoAhciInterfaceGuid);
  Sata->Attach("disk 2", FixedDisk(), sim::SataNode(2)).Info = Info(gEfiDiskInfoAhciInterfaceGuid);
  auto &Nvme = M.Add<sim::StorageController>(Function("NVMe controller", 0x1D, 0x01, 0x08));
  Nvme.Attach("namespace 1", FixedDisk(), sim::NvmeNamespaceNode(1)).Info = Info(gEfiDiskInfoNvmeInterfaceGuid);
  Nvme.Attach("namespace 2", FixedDisk(), sim::NvmeNamespaceNode(2)).Info = Info(gEfiDiskInfoNvmeInterfaceGuid);
  M.Add<sim::PciDevice>(Function("network controller", 0x19, 0x02, 0x00));
  M.Add<sim::PciDevice>(Function("USB host controller", 0x14, 0x0C, 0x03));
  // Keys are device and function. The USB host controller at 0x14 gets no entry.
  Bios->CheckPciRomAnswers[{0x17, 0}] = {};
  Bios->CheckPciRomAnswers[{0x1D, 0}] = {};
  Bios->CheckPciRomAnswers[{0x19, 0}] = {};
}

void LegacyMachine::SetMfg(sim::BbsEntry &Entry, const std::string &Text) {
  // Splits the address into a real-mode segment and offset: "ACME" at 0x90000 becomes 0x9000:0x0,
  // and the next string, 5 bytes on with the terminator, 0x9000:0x5. The segment fits 16 bits only
  // while the address stays below 1 MiB.
  Entry.MfgSegment = static_cast<UINT16>(NextString_ >> 4);
  Entry.MfgOffset = static_cast<UINT16>(NextString_ & 0xF);
  sim::PlaceLegacyString(Machine, Entry.MfgSegment, Entry.MfgOffset, Text);
  NextString_ += static_cast<UINT32>(Text.size() + 1);
}

void LegacyMachine::SetDesc(sim::BbsEntry &Entry, const std::string &Text) {
  Entry.DescSegment = static_cast<UINT16>(NextString_ >> 4);
  Entry.DescOffset = static_cast<UINT16>(NextString_ & 0xF);
  sim::PlaceLegacyString(Machine, Entry.DescSegment, Entry.DescOffset, Text);
  // Setting a string again takes new space and leaves the old text in memory.
  NextString_ += static_cast<UINT32>(Text.size() + 1);
}

// The default type 2 is a BBS hard disk; an entry for the CD drive on port 1 needs 3.
sim::BbsEntry LegacyMachine::SataEntry(UINT16 Port, const std::string &Mfg, UINT16 DeviceType) {
  sim::BbsEntry Entry;
  Entry.Device = 0x17;
  Entry.Class = 0x01;
  Entry.SubClass = 0x06;
  Entry.DeviceType = DeviceType;
  // Port 2 gives 0x12. Ports must stay below 16, as port 16 would give the same 0x10 as port 0.
  Entry.Ibv1 = 0x10 | Port;
  Entry.Ibv2 = 0xFFFF;
  SetMfg(Entry, Mfg);
  return Entry;
}

sim::BbsEntry LegacyMachine::NvmeEntry(UINT32 Namespace, const std::string &Mfg) {
  sim::BbsEntry Entry;
  Entry.Device = 0x1D;
  Entry.Class = 0x01;
  Entry.SubClass = 0x08;
  Entry.DeviceType = 2;
  // The namespace number is what tells entries of the two namespaces apart, since they share the
  // device and class.
  Entry.Ibv2 = Namespace;
  SetMfg(Entry, Mfg);
  return Entry;
}

sim::BbsEntry LegacyMachine::NetworkEntry(const std::string &Mfg) {
  sim::BbsEntry Entry;
  Entry.Device = 0x19;
  Entry.Class = 0x02;
  Entry.DeviceType = 6;
  SetMfg(Entry, Mfg);
  return Entry;
}

void LegacyMachine::PadTo(size_t Count) {
  sim::BbsEntry Nothing;
  Nothing.BootPriority = 0xFFFF;
  Nothing.Device = 0x1F;
  // Adds only what is missing and never shrinks the table: with one entry present, PadTo(3) adds
  // two, and the next entry pushed gets index 3.
  while (Bios->Entries.size() < Count) {
    Bios->Entries.push_back(Nothing);
  }
}

}  // namespace legacy_test

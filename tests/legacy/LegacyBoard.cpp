/** @file
  The legacy tests' board and the readers of what the driver stored.
**/
#include "LegacyBoard.h"

#include <cstring>

#include "bootmodel/PlatformBootLists.h"
#include "core/DriverGuids.h"
#include "core/DriverState.h"
#include "entry/ManageabilityEntry.h"
#include "legacy/LegacyOptionRefresh.h"
#include "sim/devices/BootDeviceStandIns.h"
#include "sim/devices/PciDevice.h"

namespace legacy_test {

namespace {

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
  Add32(Image, Option.Flags);
  Add32(Image, kTrailerSignature);
  return Image;
}

Bytes PlatformList(const std::vector<UINT16> &Numbers, const std::vector<UINT8> &Order, int Count,
                   const std::vector<UINT8> &Enabled) {
  Bytes List(104, 0);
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
  Add16(Node, static_cast<UINT16>(Description.size() + 9));
  Add16(Node, DeviceType);
  Add16(Node, Status);
  Node.insert(Node.end(), Description.begin(), Description.end());
  Node.push_back(0);
  return Node;
}

Bytes LegacyPath(const Bytes &Node, const Bytes &DevicePath) {
  Bytes Path = Node;
  Path.insert(Path.end(), DevicePath.begin(), DevicePath.end());
  return Path;
}

void LegacyBoard::SetUp() {
  Bios = &Sim.Add<sim::LegacyBios>();
  Sim.Add<sim::StorageDrivers>();
  Sata = &Sim.Add<sim::StorageController>(sim::SataControllerFunction());
  Disk0 = FixedDisk();
  Sata->Attach("disk 0", Disk0, sim::SataNode(0)).Info = Info(gEfiDiskInfoAhciInterfaceGuid);
  Cd = sim::CdMedium(sim::ElToritoImage());
  Sata->Attach("cd 1", Cd, sim::SataNode(1)).Info = Info(gEfiDiskInfoAhciInterfaceGuid);
  Sata->Attach("disk 2", FixedDisk(), sim::SataNode(2)).Info = Info(gEfiDiskInfoAhciInterfaceGuid);
  auto &Nvme = Sim.Add<sim::StorageController>(Function("NVMe controller", 0x1D, 0x01, 0x08));
  Nvme.Attach("namespace 1", FixedDisk(), sim::NvmeNamespaceNode(1)).Info = Info(gEfiDiskInfoNvmeInterfaceGuid);
  Nvme.Attach("namespace 2", FixedDisk(), sim::NvmeNamespaceNode(2)).Info = Info(gEfiDiskInfoNvmeInterfaceGuid);
  Sim.Add<sim::PciDevice>(Function("network controller", 0x19, 0x02, 0x00));
  Sim.Add<sim::PciDevice>(Function("USB host controller", 0x14, 0x0C, 0x03));
  Bios->CheckPciRomAnswers[{0x17, 0}] = {};
  Bios->CheckPciRomAnswers[{0x1D, 0}] = {};
  Bios->CheckPciRomAnswers[{0x19, 0}] = {};
}

void LegacyBoard::TearDown() {
  if (Sim.Booted()) {
    for (const char16_t *Name : {u"QV_UefiBootOrder", u"QV_LegacyBootOrder", u"QV_BootOptions"}) {
      Sim.Variables().Remove(Name, gPlatformVendorGuid);
    }
    Sim.Run([] {
      LoadPlatformBootLists(TRUE);
      FreePool(gDriverState.LegacyBootOrder);
      gDriverState.LegacyBootOrder = nullptr;
    });
  }
  sim::MachineTest::TearDown();
}

void LegacyBoard::ConnectAll() {
  Sim.Run([] {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles))) {
      return;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      gBS->ConnectController(Handles[Index], nullptr, nullptr, FALSE);
    }
    gBS->FreePool(Handles);
  });
}

void LegacyBoard::SetMfg(sim::BbsEntry &Entry, const std::string &Text) {
  Entry.MfgSegment = static_cast<UINT16>(NextString_ >> 4);
  Entry.MfgOffset = static_cast<UINT16>(NextString_ & 0xF);
  sim::PlaceLegacyString(Sim, Entry.MfgSegment, Entry.MfgOffset, Text);
  NextString_ += static_cast<UINT32>(Text.size() + 1);
}

void LegacyBoard::SetDesc(sim::BbsEntry &Entry, const std::string &Text) {
  Entry.DescSegment = static_cast<UINT16>(NextString_ >> 4);
  Entry.DescOffset = static_cast<UINT16>(NextString_ & 0xF);
  sim::PlaceLegacyString(Sim, Entry.DescSegment, Entry.DescOffset, Text);
  NextString_ += static_cast<UINT32>(Text.size() + 1);
}

sim::BbsEntry LegacyBoard::SataEntry(UINT16 Port, const std::string &Mfg, UINT16 DeviceType) {
  sim::BbsEntry Entry;
  Entry.Device = 0x17;
  Entry.Class = 0x01;
  Entry.SubClass = 0x06;
  Entry.DeviceType = DeviceType;
  Entry.Ibv1 = 0x10 | Port;
  Entry.Ibv2 = 0xFFFF;
  SetMfg(Entry, Mfg);
  return Entry;
}

sim::BbsEntry LegacyBoard::NvmeEntry(UINT32 Namespace, const std::string &Mfg) {
  sim::BbsEntry Entry;
  Entry.Device = 0x1D;
  Entry.Class = 0x01;
  Entry.SubClass = 0x08;
  Entry.DeviceType = 2;
  Entry.Ibv2 = Namespace;
  SetMfg(Entry, Mfg);
  return Entry;
}

sim::BbsEntry LegacyBoard::NetworkEntry(const std::string &Mfg) {
  sim::BbsEntry Entry;
  Entry.Device = 0x19;
  Entry.Class = 0x02;
  Entry.DeviceType = 6;
  SetMfg(Entry, Mfg);
  return Entry;
}

void LegacyBoard::PadTo(size_t Count) {
  sim::BbsEntry Nothing;
  Nothing.BootPriority = 0xFFFF;
  Nothing.Device = 0x1F;
  while (Bios->Entries.size() < Count) {
    Bios->Entries.push_back(Nothing);
  }
}

void LegacyBoard::StartDriver() {
  Sim.Boot();
  sim::RunResult Result = Sim.RunEntryPoint(ManageabilityEntryPoint);
  ASSERT_TRUE(Result.Returned) << "the entry point did not return";
}

void LegacyBoard::Refresh() {
  sim::RunResult Result = Sim.Run([] { return LegacyBootOptionRefresh(); });
  ASSERT_TRUE(Result.Returned);
}

Bytes LegacyBoard::VariableBytes(const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = Sim.Variables().Find(Name, Guid);
  return Found ? Found->Data : Bytes{};
}

std::vector<UINT16> LegacyBoard::BootOrder() {
  Bytes Data = VariableBytes(u"BootOrder", gEfiGlobalVariableGuid);
  std::vector<UINT16> Numbers;
  for (size_t Offset = 0; Offset + 1 < Data.size(); Offset += 2) {
    Numbers.push_back(Get16(Data, Offset));
  }
  return Numbers;
}

static std::u16string OptionName(UINT16 Number) {
  char Name[16];
  std::snprintf(Name, sizeof(Name), "Boot%04X", Number);
  return sim::Utf16(Name);
}

StoredOption LegacyBoard::Option(UINT16 Number) {
  Bytes Image = VariableBytes(OptionName(Number), gEfiGlobalVariableGuid);
  EXPECT_FALSE(Image.empty()) << "Boot" << Number << " is absent";
  return Image.empty() ? StoredOption{} : ParseOption(Image);
}

bool LegacyBoard::OptionExists(UINT16 Number) {
  return Sim.Variables().Exists(OptionName(Number), gEfiGlobalVariableGuid);
}

void LegacyBoard::PutOption(UINT16 Number, const StoredOption &Option) {
  Sim.Variables().Put(OptionName(Number), gEfiGlobalVariableGuid, 7, OptionImage(Option));
}

void LegacyBoard::PutBootOrder(const std::vector<UINT16> &Numbers) {
  Bytes Data;
  for (UINT16 Number : Numbers) {
    Add16(Data, Number);
  }
  Sim.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, Data);
}

std::vector<std::pair<UINT16, std::u16string>> LegacyBoard::LegacyOptions() {
  std::vector<std::pair<UINT16, std::u16string>> Out;
  for (UINT16 Number : BootOrder()) {
    if (!OptionExists(Number)) {
      continue;
    }
    StoredOption Stored = Option(Number);
    if (!Stored.Path.empty() && Stored.Path[0] == 0x05 && Stored.Path[1] == 0x01) {
      Out.emplace_back(Number, Stored.Description);
    }
  }
  return Out;
}

}  // namespace legacy_test

// Fuzz target: the names of boot devices made from arbitrary device data.
// Each input builds a machine with a USB stick (its descriptor's string
// indexes and strings), a SATA disk (its Disk Info interface and IDENTIFY
// or INQUIRY answer), an NVMe namespace (its driver's controller name), and
// optionally a device with another driver's description and a device with
// an arbitrary well-formed path; then every description handler, and the
// handlers in their order, describe every one of them. A description is
// either null or a null-terminated string within its pool block, compacted
// where the handler compacts, from the handler that knows the device; the
// generic names come from their fixed list; nothing leaks.
//
// Input layout (missing bytes read as zero):
//   0  flags: bits 0-2 the disk's interface (IDE, AHCI, SCSI, NVMe, USB,
//      then IDE, AHCI, SCSI again), bit 3 its Disk Info fails, bit 4 its
//      media is removable, bit 5 the USB strings come without a null, bit 6
//      the USB device descriptor fails, bit 7 the NVMe name has no null
//   1  flags: bits 0-1 the NVMe driver's component names (both, version 2
//      only, version 1 only, none), bit 2 a described device is present,
//      bits 3-4 the last device's Block I/O (none, fixed, removable, none)
//   2  the driver allocation that fails, counted from the first after boot
//      (0: none)
//   3  the USB descriptor's manufacturer, product and serial indexes
//   6  IDENTIFY answer: 2-byte length, bytes (length 0: no answer)
//      INQUIRY answer: 1-byte length, bytes
//      USB strings 1, 2, 3: 1-byte length in characters (0xFF: the string
//      request fails), UTF-16LE characters
//      NVMe controller name: 1-byte length in characters, characters
//      description: 1-byte length in characters, characters
//      last device: 1-byte length, the nodes after PciRoot(0)/Pci(0x1F,2)
//      (the device is present when they are well-formed nodes)
//
// A string handed back without a null has, as the driver may rely on, at
// least as many characters as the driver ever reads of it: a USB string the
// 126 characters of the largest descriptor, a controller name
// CONTROLLER_NAME_MAX_LENGTH. Shorter ones are filled up to that.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "discovery/BootDescription.h"
#include "sim/devices/BootDeviceStandIns.h"

namespace {

using sim::Bytes;

void Check(bool Holds, const std::string &What) { FuzzCheck("device_descriptions", Holds, What); }

// Reads the input from the front; bytes past its end read as zero.
class InputReader {
 public:
  InputReader(const uint8_t *Data, size_t Size) : Data_(Data), Size_(Size) {}
  uint8_t Byte() { return Offset_ < Size_ ? Data_[Offset_++] : 0; }
  Bytes Take(size_t Count) {
    Bytes Out;
    while (Count-- > 0 && Offset_ < Size_) {
      Out.push_back(Data_[Offset_++]);
    }
    return Out;
  }
  std::u16string Characters(size_t Count) {
    std::u16string Out;
    for (size_t Index = 0; Index < Count && Offset_ < Size_; Index++) {
      uint8_t Low = Byte();
      Out.push_back(static_cast<char16_t>(Low | (Byte() << 8)));
    }
    return Out;
  }

 private:
  const uint8_t *Data_;
  size_t Size_;
  size_t Offset_ = 0;
};

constexpr size_t USB_STRING_MAX_LENGTH = 126;
constexpr uint8_t NO_STRING = 0xFF;

const EFI_GUID *const kInterfaces[] = {
    &gEfiDiskInfoIdeInterfaceGuid,  &gEfiDiskInfoAhciInterfaceGuid, &gEfiDiskInfoScsiInterfaceGuid,
    &gEfiDiskInfoNvmeInterfaceGuid, &gEfiDiskInfoUsbInterfaceGuid,  &gEfiDiskInfoIdeInterfaceGuid,
    &gEfiDiskInfoAhciInterfaceGuid, &gEfiDiskInfoScsiInterfaceGuid};
const sim::ComponentNames kComponentNames[] = {sim::ComponentNames::Both, sim::ComponentNames::Version2Only,
                                               sim::ComponentNames::Version1Only, sim::ComponentNames::None};
const std::optional<bool> kBlockIo[] = {std::nullopt, false, true, std::nullopt};

// A string without a null filled up to the characters the driver reads.
std::u16string FilledUp(std::u16string Text, size_t Length) {
  if (Text.size() < Length) {
    Text.resize(Length, u'x');
  }
  return Text;
}

Bytes PciPath(uint8_t Device, uint8_t Function, const Bytes &Below = {}) {
  Bytes Path = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(Device, Function)});
  Path.insert(Path.end() - 4, Below.begin(), Below.end());
  return Path;
}

// Whether Bytes split exactly into nodes of at least a header each.
bool AreWholeNodes(const Bytes &Nodes) {
  size_t Offset = 0;
  while (Offset < Nodes.size()) {
    if (Nodes.size() - Offset < 4) {
      return false;
    }
    size_t Length = Nodes[Offset + 2] | (Nodes[Offset + 3] << 8);
    if (Length < 4 || Length > Nodes.size() - Offset) {
      return false;
    }
    Offset += Length;
  }
  return true;
}

// The devices one input describes, with what each handler may say of them.
enum DeviceKind { USB_STICK, DISK, NVME, DESCRIBED, LAST_DEVICE };

struct Board {
  std::unique_ptr<sim::Machine> Machine = std::make_unique<sim::Machine>();
  sim::BootDevice *Stick = nullptr;
  sim::BootDevice *Disk = nullptr;
  sim::NvmeControllerStandIn *Nvme = nullptr;
  sim::BootDevice *Described = nullptr;
  sim::BootDevice *Last = nullptr;
  std::u16string Description;
  uint8_t FailingAllocation = 0;
};

sim::UsbIdentity ReadUsbIdentity(InputReader &In, uint8_t Flags) {
  sim::UsbIdentity Identity;
  Identity.Manufacturer = In.Byte();
  Identity.Product = In.Byte();
  Identity.Serial = In.Byte();
  Identity.Unterminated = (Flags & 0x20) != 0;
  Identity.DescriptorStatus = (Flags & 0x40) != 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  return Identity;
}

void ReadUsbStrings(InputReader &In, sim::UsbIdentity &Identity) {
  for (uint8_t Index = 1; Index <= 3; Index++) {
    uint8_t Length = In.Byte();
    if (Length == NO_STRING) {
      continue;
    }
    std::u16string Text = In.Characters(Length);
    Identity.Strings[Index] = Identity.Unterminated ? FilledUp(std::move(Text), USB_STRING_MAX_LENGTH) : Text;
  }
}

Board Build(const uint8_t *Data, size_t Size) {
  InputReader In(Data, Size);
  Board B;
  sim::Machine &M = *B.Machine;
  const uint8_t Flags = In.Byte();
  const uint8_t More = In.Byte();
  B.FailingAllocation = In.Byte();

  sim::UsbIdentity Identity = ReadUsbIdentity(In, Flags);
  sim::DiskInfoData Disk{*kInterfaces[Flags & 7]};
  Disk.Status = (Flags & 0x08) != 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  size_t IdentifyLength = In.Byte();
  IdentifyLength |= In.Byte() << 8;
  Disk.Identify = In.Take(IdentifyLength);
  Disk.Inquiry = In.Take(In.Byte());
  ReadUsbStrings(In, Identity);
  const bool NameTerminated = (Flags & 0x80) == 0;
  std::u16string Name = In.Characters(In.Byte());
  if (!NameTerminated) {
    Name = FilledUp(std::move(Name), CONTROLLER_NAME_MAX_LENGTH);
  }
  B.Description = In.Characters(In.Byte());
  const Bytes LastNodes = In.Take(In.Byte());

  B.Stick = &M.Add<sim::BootDevice>(sim::BootDeviceSpec{
      .Name = "usb stick", .Path = PciPath(0x14, 0, sim::UsbNode(3, 0)), .RemovableMedia = true, .Usb = Identity});
  B.Disk = &M.Add<sim::BootDevice>(sim::BootDeviceSpec{.Name = "sata disk",
                                                       .Path = PciPath(0x17, 0, sim::SataNode(0)),
                                                       .RemovableMedia = (Flags & 0x10) != 0,
                                                       .DiskInfo = Disk});
  B.Nvme = &M.Add<sim::NvmeControllerStandIn>(
      0x1D, 0, std::vector<sim::NvmeControllerStandIn::Namespace>{{1, Name, NameTerminated}},
      kComponentNames[More & 3]);
  if ((More & 0x04) != 0) {
    B.Described = &M.Add<sim::BootDevice>(
        sim::BootDeviceSpec{.Name = "described", .Path = PciPath(0x1E, 4), .Description = B.Description});
  }
  Bytes LastPath = PciPath(0x1F, 2, LastNodes);
  if (AreWholeNodes(LastNodes) &&
      IsDevicePathValid(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(LastPath.data()), LastPath.size())) {
    B.Last = &M.Add<sim::BootDevice>(
        sim::BootDeviceSpec{.Name = "last device", .Path = LastPath, .RemovableMedia = kBlockIo[(More >> 3) & 3]});
  }
  M.Boot();
  StartDriverOn(M);
  return B;
}

// The handlers, with the one kind of device each may name (or any).
struct HANDLER_ROW {
  const char *Name;
  BOOT_DESCRIPTION_HANDLER Handler;
  std::optional<DeviceKind> Names;
  bool Compacted;
};

const HANDLER_ROW kHandlers[] = {
    {"DescribeUsbDevice", DescribeUsbDevice, USB_STICK, true},
    {"DescribeDiskInfoDevice", DescribeDiskInfoDevice, DISK, true},
    {"DescribeNvmeDevice", DescribeNvmeDevice, NVME, false},
    {"DescribeByDescriptionProtocol", DescribeByDescriptionProtocol, DESCRIBED, false},
    {"DescribeByDevicePathType", DescribeByDevicePathType, std::nullopt, false},
    {"DescribeBootDevice", DescribeBootDevice, std::nullopt, false},
};

const char16_t *const kGenericNames[] = {u"Misc Device", u"Hard Drive",   u"Removable Disk", u"DVD/CDROM",
                                          u"Floppy",      u"SCSI Device",  u"USB Device",     u"IPV4 Network",
                                          u"IPV6 Network", u"Http"};

bool IsGenericName(const std::u16string &Text) {
  for (const char16_t *Name : kGenericNames) {
    if (Text == Name) {
      return true;
    }
  }
  return false;
}

bool IsCompacted(const std::u16string &Text) {
  return !Text.empty() && Text[0] != u' ' && Text.find(u"  ") == std::u16string::npos;
}

// The description's characters before its null, which must lie within the
// pool block that starts at Text.
std::u16string CheckedText(sim::Machine &M, const CHAR16 *Text, const std::string &Where) {
  const sim::PoolBlock *Block = M.Pool().Find(Text);
  Check(Block != nullptr && Block->Owner == sim::PoolOwner::Driver, Where + ": not a pool block of its own");
  const size_t Characters = Block->Size / sizeof(CHAR16);
  size_t Length = 0;
  while (Length < Characters && Text[Length] != 0) {
    Length++;
  }
  Check(Length < Characters, Where + ": no null within the block");
  return std::u16string(Text, Length);
}

void CheckDescription(Board &B, const HANDLER_ROW &Row, DeviceKind Kind, EFI_HANDLE Handle) {
  sim::Machine &M = *B.Machine;
  const std::string Where = std::string(Row.Name) + " on device " + std::to_string(Kind);
  CHAR16 *Text = Row.Handler(Handle);
  if (Text == nullptr) {
    const bool AllocationFailed = M.Pool().Statistics().FailedInjected != 0;
    Check(Row.Names || AllocationFailed, Where + ": the generic handlers gave nothing");
    return;
  }
  const std::u16string Description = CheckedText(M, Text, Where);
  FreePool(Text);
  Check(!Row.Names || *Row.Names == Kind, Where + ": a description of a device the handler does not know");
  Check(!Row.Compacted || IsCompacted(Description), Where + ": spaces not compacted");
  if (Row.Handler == DescribeNvmeDevice) {
    Check(Description.find(u'-') != std::u16string::npos && Description.size() <= 39 + 1 + 19,
          Where + ": not two parts of the name joined by a dash");
  }
  if (Row.Handler == DescribeByDescriptionProtocol) {
    Check(Description == std::u16string(B.Description.c_str()), Where + ": not the device's own description");
  }
  if (Row.Handler == DescribeByDevicePathType) {
    Check(IsGenericName(Description), Where + ": not one of the generic names");
  }
}

void DescribeEveryDevice(Board &B) {
  std::vector<std::pair<DeviceKind, EFI_HANDLE>> Devices = {
      {USB_STICK, B.Stick->Handle()}, {DISK, B.Disk->Handle()}, {NVME, B.Nvme->NamespaceHandle(0)}};
  if (B.Described != nullptr) {
    Devices.emplace_back(DESCRIBED, B.Described->Handle());
  }
  if (B.Last != nullptr) {
    Devices.emplace_back(LAST_DEVICE, B.Last->Handle());
  }
  for (const auto &[Kind, Handle] : Devices) {
    for (const HANDLER_ROW &Row : kHandlers) {
      CheckDescription(B, Row, Kind, Handle);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Board B = Build(Data, Size);
  sim::Machine &M = *B.Machine;
  if (B.FailingAllocation != 0) {
    M.Pool().FailAllocation(M.Pool().Attempts() + B.FailingAllocation);
  }
  DescribeEveryDevice(B);
  FuzzCheckNoLeaks("device_descriptions", M);
  // The simulator reports misuse of its services (a block freed twice, an
  // unknown block freed) as test failures.
  Check(!testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed(), "the simulator reported a failure");
  return 0;
}

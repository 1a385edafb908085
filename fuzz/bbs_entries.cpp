// Fuzz target: one BBS table entry of arbitrary bytes, its table index, and
// arbitrary bytes in memory below 1 MiB where its manufacturer string
// points (strings without a terminator, addresses at the top of the first
// MiB). The description must stay within its buffer, end in a null and
// hold at most 60 characters; a built option must carry a well-formed path
// whose BBS node holds the description's bytes, and the index as its
// optional data. Nothing may leak.
#include <cstring>

#include "FuzzSupport.h"
#include "legacy/BbsBootOption.h"
#include "legacy/BbsDescription.h"
#include "legacy/LegacyOptionMatch.h"
#include "sim/devices/BootDeviceStandIns.h"
#include "sim/devices/PciDevice.h"

namespace {

constexpr const char *kTarget = "bbs_entries";
constexpr size_t kEntrySize = 69;

// A machine with the devices the path rules look for: the SATA controller
// with a disk on port 0, an NVMe namespace, and a network controller.
sim::Machine &Board() {
  static sim::Machine *Machine = [] {
    auto *M = new sim::Machine();
    auto Pci = [](const char *Name, UINT8 Device, UINT8 Base, UINT8 Sub) {
      sim::PciFunction F;
      F.Name = Name;
      F.Device = Device;
      F.BaseClass = Base;
      F.SubClass = Sub;
      return F;
    };
    M->Add<sim::PciDevice>(Pci("sata", 0x17, 0x01, 0x06));
    M->Add<sim::PciDevice>(Pci("nvme", 0x1D, 0x01, 0x08));
    M->Add<sim::PciDevice>(Pci("network", 0x19, 0x02, 0x00));
    sim::BootDeviceSpec Disk;
    Disk.Name = "disk";
    Disk.Path = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x17, 0), sim::SataNode(0)});
    Disk.RemovableMedia = false;
    Disk.DiskInfo = sim::DiskInfoData{};
    M->Add<sim::BootDevice>(Disk);
    sim::BootDeviceSpec Namespace;
    Namespace.Name = "namespace";
    Namespace.Path = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x1D, 0), sim::NvmeNamespaceNode(1)});
    Namespace.RemovableMedia = false;
    Namespace.DiskInfo = sim::DiskInfoData{gEfiDiskInfoNvmeInterfaceGuid};
    M->Add<sim::BootDevice>(Namespace);
    M->Boot();
    InitializeFirmwareServices(M->DriverImageHandle(), M->SystemTable());
    return M;
  }();
  return *Machine;
}

void CheckOption(const BOOT_ENTRY &Option, const CHAR16 *Description, UINT16 Index) {
  FuzzCheck(kTarget, Option.Description != nullptr && StrCmp(Option.Description, Description) == 0,
            "the option's description is not the entry's text");
  UINTN Size = GetDevicePathSize(Option.DevicePath);
  FuzzCheck(kTarget, Size > 0, "malformed option path");
  const auto *Node = reinterpret_cast<const uint8_t *>(Option.DevicePath);
  size_t Characters = StrLen(Description);
  FuzzCheck(kTarget, Node[0] == 5 && Node[1] == 1 && size_t(Node[2] | (Node[3] << 8)) == Characters + 9,
            "BBS node of the wrong kind or length");
  for (size_t Char = 0; Char < Characters; Char++) {
    FuzzCheck(kTarget, Node[8 + Char] == static_cast<uint8_t>(Description[Char]), "BBS node text differs");
  }
  FuzzCheck(kTarget, Node[8 + Characters] == 0, "BBS node text not terminated");
  FuzzCheck(kTarget, Option.OptionalDataLength == 2 && Option.OptionalData[0] == (Index & 0xFF) &&
                         Option.OptionalData[1] == (Index >> 8),
            "optional data is not the index");
  FuzzCheck(kTarget, MatchLegacyOption(&Option, &Option, 1) && !MatchLegacyOption(&Option, &Option, 0),
            "an option is not identical to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < kEntrySize + 2) {
    return 0;
  }
  sim::Machine &M = Board();
  BBS_TABLE Entry;
  std::memcpy(&Entry, Data, kEntrySize);
  UINT16 Index = static_cast<UINT16>(Data[kEntrySize] | (Data[kEntrySize + 1] << 8));
  // The rest of the input is what lies at the manufacturer string, up to
  // the top of the first MiB.
  UINT32 Address = static_cast<UINT32>(Entry.MfgStringSegment) * 16 + Entry.MfgStringOffset;
  size_t Rest = Size - kEntrySize - 2;
  if (Address < LOW_MEMORY_LIMIT) {
    size_t Room = LOW_MEMORY_LIMIT - Address;
    std::memcpy(M.Hardware().LowMemory() + Address, Data + kEntrySize + 2, Rest < Room ? Rest : Room);
  }

  CHAR16 Buffer[BBS_DESCRIPTION_BUFFER_SIZE / sizeof(CHAR16) + 8];
  for (CHAR16 &C : Buffer) {
    C = 0xBEEF;
  }
  BuildBbsDescription(&Entry, BBS_DESCRIPTION_BUFFER_SIZE, Buffer);
  size_t Length = StrnLenS(Buffer, BBS_DESCRIPTION_BUFFER_SIZE / sizeof(CHAR16));
  FuzzCheck(kTarget, Length <= 60, "description longer than 60 characters");
  for (size_t Char = BBS_DESCRIPTION_BUFFER_SIZE / sizeof(CHAR16); Char < sizeof(Buffer) / sizeof(CHAR16); Char++) {
    FuzzCheck(kTarget, Buffer[Char] == 0xBEEF, "description written past its buffer");
  }

  BOOT_ENTRY Option = {};
  if (!EFI_ERROR(BuildBbsBootOption(&Option, &Entry, Index))) {
    CheckOption(Option, Buffer, Index);
    FreeBootEntry(&Option);
  }
  FuzzCheckNoLeaks(kTarget, M);
  return 0;
}

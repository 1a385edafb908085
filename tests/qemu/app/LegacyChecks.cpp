/** @file
  Legacy (BBS) boot options in real firmware. OVMF has no legacy BIOS, so
  this group plays one: it installs a Legacy BIOS protocol of its own whose
  BBS table lists the SATA disk behind OVMF's AHCI controller, the XHCI
  controller as a USB device, the LPC bridge as an embedded network device
  and the host bridge as a BEV device,
  with their strings in real memory below 1 MiB. It then calls the refresh
  hook and reads OVMF's variable store: every usable entry must have one
  legacy Boot#### with the entry's text, a BBS node followed by the device's
  path, and its BBS index as optional data, appended to BootOrder; a second
  refresh must add nothing; and once an entry has left the table, its
  option must be gone and QV_LegacyBootOrder must keep the order of the
  others. The file legacy.on on the boot disk asks for these checks.
**/
#include "CheckGroups.h"
#include "Report.h"
#include "SharedSteps.h"
#include "StoredOptions.h"
#include "core/ManageabilityProtocol.h"
#include "platform/protocols/DiskInfo.h"
#include "platform/protocols/LegacyBios.h"

namespace {

// FB3B9ECE-4ABA-4933-B49D-B4D67D892351, the platform's own variables.
constexpr EFI_GUID kPlatformVendorGuid = {
    0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};

constexpr UINT16 kTableEntries = 24;
constexpr UINT16 kSataIndex = 1;
constexpr UINT16 kUsbIndex = 17;
constexpr UINT16 kNetworkIndex = 22;
constexpr UINT16 kBevIndex = 23;
constexpr UINT16 kIndexes[] = {kSataIndex, kUsbIndex, kNetworkIndex, kBevIndex};
constexpr UINTN kLegacyEntries = sizeof(kIndexes) / sizeof(kIndexes[0]);

struct PCI_LOCATION {
  BOOLEAN Found;
  UINTN Bus, Device, Function;
  EFI_HANDLE Handle;
};

// The legacy BIOS this group plays.
struct STAND_IN {
  EFI_LEGACY_BIOS_PROTOCOL Protocol;
  BBS_TABLE Table[kTableEntries];
  UINT16 Count;
  UINTN CheckPciRomCalls;
  UINTN GetBbsInfoCalls;
};
constinit STAND_IN gLegacyBios = {};

// Where the strings go: a page below 1 MiB.
constinit UINT8 *gStrings = nullptr;
constinit UINTN gStringsUsed = 0;

PCI_LOCATION LocationOf(EFI_HANDLE Handle) {
  PCI_LOCATION Location = {};
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  UINTN Segment = 0;
  if (!EFI_ERROR(HandleProtocol(Handle, &PciIo)) &&
      !EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Location.Bus, &Location.Device, &Location.Function))) {
    Location.Found = TRUE;
    Location.Handle = Handle;
  }
  return Location;
}

// The first PCI function of the class (base, sub; 0xFF: any sub-class).
PCI_LOCATION FindPciClass(UINT8 Base, UINT8 Sub) {
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, Handles.Out()))) {
    return {};
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
    UINT8 ClassCode[3] = {};
    if (EFI_ERROR(HandleProtocol(Handles[Index], &PciIo)) ||
        EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, 9, 3, ClassCode))) {
      continue;
    }
    if (ClassCode[2] == Base && (Sub == 0xFF || ClassCode[1] == Sub)) {
      return LocationOf(Handles[Index]);
    }
  }
  return {};
}

EFI_STATUS EFIAPI CheckPciRom(EFI_LEGACY_BIOS_PROTOCOL *, EFI_HANDLE PciHandle, VOID **, UINTN *, UINTN *Flags) {
  gLegacyBios.CheckPciRomCalls++;
  PCI_LOCATION Location = LocationOf(PciHandle);
  // The AHCI controller carries the legacy ROM of the disks.
  if (!Location.Found || Location.Device != 0x1F || Location.Function != 2) {
    return EFI_UNSUPPORTED;
  }
  if (Flags != nullptr) {
    *Flags = 0;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InstallPciRom(EFI_LEGACY_BIOS_PROTOCOL *, EFI_HANDLE, VOID **, UINTN *, UINT8 *, UINT8 *, VOID **,
                                UINT32 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL *, BBS_BBS_DEVICE_PATH *, UINT32, VOID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *, UINT16 *HddCount, HDD_INFO **HddInfo, UINT16 *BbsCount,
                             BBS_TABLE **BbsTable) {
  gLegacyBios.GetBbsInfoCalls++;
  *HddCount = 0;
  *HddInfo = nullptr;
  *BbsCount = gLegacyBios.Count;
  *BbsTable = gLegacyBios.Table;
  return EFI_SUCCESS;
}

// Copies Text with its null into the page below 1 MiB; its physical
// address.
UINTN PlaceString(const CHAR8 *Text) {
  UINTN Length = AsciiStrLen(Text) + 1;
  UINTN Address = reinterpret_cast<UINTN>(gStrings) + gStringsUsed;
  CopyMem(gStrings + gStringsUsed, Text, Length);
  gStringsUsed += Length;
  return Address;
}

// A real-mode address: segment * 16 + offset.
UINT16 SegmentOf(UINTN Address) { return static_cast<UINT16>(Address >> 4); }
UINT16 OffsetOf(UINTN Address) { return static_cast<UINT16>(Address & 0xF); }

VOID FillEntry(UINT16 Index, const PCI_LOCATION &Location, UINT16 DeviceType, const CHAR8 *Mfg, const CHAR8 *Desc) {
  BBS_TABLE &Entry = gLegacyBios.Table[Index];
  Entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
  Entry.Bus = static_cast<UINT32>(Location.Bus);
  Entry.Device = static_cast<UINT32>(Location.Device);
  Entry.Function = static_cast<UINT32>(Location.Function);
  Entry.DeviceType = DeviceType;
  UINTN Address = PlaceString(Mfg);
  Entry.MfgStringSegment = SegmentOf(Address);
  Entry.MfgStringOffset = OffsetOf(Address);
  if (Desc != nullptr) {
    Address = PlaceString(Desc);
    Entry.DescStringSegment = SegmentOf(Address);
    Entry.DescStringOffset = OffsetOf(Address);
  }
}

// The table: everything ignored but the four devices.
BOOLEAN BuildTable() {
  EFI_PHYSICAL_ADDRESS Address = 0x9FFFF;
  if (EFI_ERROR(gBS->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &Address))) {
    return FALSE;
  }
  gStrings = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Address));
  for (BBS_TABLE &Entry : gLegacyBios.Table) {
    Entry.BootPriority = BBS_IGNORE_ENTRY;
  }
  PCI_LOCATION Ahci = FindPciClass(0x01, 0x06);
  PCI_LOCATION Xhci = FindPciClass(0x0C, 0x03);
  PCI_LOCATION Lpc = FindPciClass(0x06, 0x01);
  PCI_LOCATION HostBridge = FindPciClass(0x06, 0x00);
  if (!Ahci.Found || !Xhci.Found || !Lpc.Found || !HostBridge.Found) {
    PrintLine(u"INFO legacy: AHCI %u XHCI %u LPC %u host bridge %u", Ahci.Found, Xhci.Found, Lpc.Found,
              HostBridge.Found);
    return FALSE;
  }
  FillEntry(kSataIndex, Ahci, BBS_HARDDISK, "QEMU HARDDISK", "SATA port 0");
  gLegacyBios.Table[kSataIndex].Class = 0x01;
  gLegacyBios.Table[kSataIndex].SubClass = 0x06;
  gLegacyBios.Table[kSataIndex].IBV1 = 0x10;  // SATA, HBA port 0
  gLegacyBios.Table[kSataIndex].IBV2 = 0xFFFF;
  FillEntry(kUsbIndex, Xhci, BBS_USB, "USB Storage", nullptr);
  FillEntry(kNetworkIndex, Lpc, BBS_EMBED_NETWORK, "iPXE", "PCI Boot Agent");
  gLegacyBios.Table[kNetworkIndex].StatusFlags = 0x0004;
  FillEntry(kBevIndex, HostBridge, BBS_BEV_DEVICE, "BEV Option ROM", nullptr);
  gLegacyBios.Count = kTableEntries;
  gLegacyBios.Protocol.CheckPciRom = CheckPciRom;
  gLegacyBios.Protocol.InstallPciRom = InstallPciRom;
  gLegacyBios.Protocol.LegacyBoot = LegacyBoot;
  gLegacyBios.Protocol.GetBbsInfo = GetBbsInfo;
  return Address < 0x100000;
}

// The SATA disk on port 0 of the AHCI controller, as OVMF's AHCI driver
// publishes it.
const EFI_DEVICE_PATH_PROTOCOL *SataDiskPath(const PCI_LOCATION &Ahci) {
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  gBS->LocateHandleBuffer(ByProtocol, &gEfiDiskInfoProtocolGuid, nullptr, &Count, Handles.Out());
  for (UINTN Index = 0; Index < Count; Index++) {
    const EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handles[Index]);
    BOOLEAN UnderAhci = FALSE;
    for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; Node != nullptr && !IsDevicePathEnd(Node);
         Node = NextDevicePathNode(Node)) {
      const auto *Bytes = reinterpret_cast<const UINT8 *>(Node);
      if (Bytes[0] == 0x01 && Bytes[1] == 0x01 && Bytes[5] == Ahci.Device && Bytes[4] == Ahci.Function) {
        UnderAhci = TRUE;
      }
      if (UnderAhci && Bytes[0] == 0x03 && Bytes[1] == 0x12 && ReadUnaligned16(Bytes + 4) == 0 &&
          ReadUnaligned16(Bytes + 6) == 0xFFFF) {
        return Path;
      }
    }
  }
  return nullptr;
}

// What the option of an entry must hold: its text and its device's path
// (built here from the firmware's own handles).
struct EXPECTED {
  UINT16 Index;
  const CHAR16 *Description;
  UINT8 Path[160];
  UINTN PathSize;
};

VOID Append(EXPECTED *Expected, const VOID *Bytes, UINTN Size) {
  CopyMem(Expected->Path + Expected->PathSize, Bytes, Size);
  Expected->PathSize += Size;
}

// BBS node, the device's path without its end node, the tail, the end node.
BOOLEAN Expect(EXPECTED *Expected, UINT16 Index, const CHAR16 *Description, const CHAR8 *NodeText,
               const EFI_DEVICE_PATH_PROTOCOL *Device, const UINT8 *Tail, UINTN TailSize) {
  *Expected = {};
  Expected->Index = Index;
  Expected->Description = Description;
  UINTN TextSize = AsciiStrLen(NodeText) + 1;
  UINTN DeviceSize = GetDevicePathSize(Device);
  if (Device == nullptr || 8 + TextSize + DeviceSize + TailSize > sizeof(Expected->Path)) {
    return FALSE;
  }
  const BBS_TABLE &Entry = gLegacyBios.Table[Index];
  UINT8 Header[8] = {0x05, 0x01, static_cast<UINT8>(8 + TextSize), 0,
                     static_cast<UINT8>(Entry.DeviceType), static_cast<UINT8>(Entry.DeviceType >> 8),
                     static_cast<UINT8>(Entry.StatusFlags), static_cast<UINT8>(Entry.StatusFlags >> 8)};
  Append(Expected, Header, sizeof(Header));
  Append(Expected, NodeText, TextSize);
  Append(Expected, Device, DeviceSize - 4);
  Append(Expected, Tail, TailSize);
  const UINT8 End[4] = {0x7F, 0xFF, 4, 0};
  Append(Expected, End, sizeof(End));
  return TRUE;
}

BOOLEAN IsExpectedOption(const OPTION &Option, const EXPECTED &Expected) {
  return StrCmp(Option.Description, Expected.Description) == 0 && Option.PathSize == Expected.PathSize &&
         CompareMem(Option.Path, Expected.Path, Expected.PathSize) == 0 && Option.OptionalSize == 2 &&
         ReadUnaligned16(Option.OptionalData) == Expected.Index && Option.Attributes == 1 && Option.HasTrailer &&
         (Option.Flags & 0x7F8) == 0x010;
}

// The number of the one stored option of Expected in BootOrder; 0xFFFF and
// *Matches other than 1 when there is none or more.
UINT16 FindOption(const ORDER &Order, const EXPECTED &Expected, UINTN *Matches) {
  UINT16 Found = 0xFFFF;
  *Matches = 0;
  for (UINTN Index = 0; Index < Order.Count; Index++) {
    OPTION Option = {};
    if (ReadOption(Order.Numbers[Index], &Option) && IsExpectedOption(Option, Expected)) {
      Found = Order.Numbers[Index];
      (*Matches)++;
    }
  }
  return Found;
}

BOOLEAN SameOrder(const ORDER &A, const ORDER &B) {
  return A.Count == B.Count && CompareMem(A.Numbers.Get(), B.Numbers.Get(), A.Count * 2) == 0;
}

// QV_LegacyBootOrder listing Numbers in the order of Positions.
VOID WriteLegacyList(const UINT16 *Numbers, const UINT8 *Positions, UINTN Count) {
  UINT8 List[104] = {};
  List[0] = static_cast<UINT8>(Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    List[2 + Index] = Positions[Index];
    WriteUnaligned16(List + 27 + 2 * Index, Numbers[Index]);
    List[79 + Index] = 1;
  }
  List[77] = 1;
  gRT->SetVariable(u"QV_LegacyBootOrder", &kPlatformVendorGuid, 7, sizeof(List), List);
}

}  // namespace

VOID RunLegacyChecks(BOOT_MANAGER_CONTEXT &Context) {
  if (!VolumeHolds(Context.VolumeHandle, u"\\legacy.on")) {
    return;
  }
  MANAGEABILITY_PROTOCOL *Manageability = nullptr;
  if (EFI_ERROR(LocateProtocol(&Manageability)) || Manageability->BootRemoteMedia == nullptr) {
    PrintLine(u"INFO legacy: the driver has no remote-media boot; the refresh hook is not called");
    return;
  }
  ConnectEverything();
  if (!Check("legacy.strings-below-1mib", BuildTable(), u"no page below 1 MiB or a device missing")) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  if (!CheckStatus("legacy.stand-in",
                   InstallProtocol(&Handle, gEfiLegacyBiosProtocolGuid, &gLegacyBios.Protocol))) {
    return;
  }

  // What each entry's option must be.
  const UINT8 UsbTail[] = {0x03, 0x05, 6, 0, 0xFF, 0xFF};
  UINT8 Ipv4Tail[27] = {0x03, 0x0C, 27, 0};
  PCI_LOCATION Ahci = FindPciClass(0x01, 0x06);
  EXPECTED Expected[kLegacyEntries];
  BOOLEAN Built =
      Expect(&Expected[0], kSataIndex, u"QEMU HARDDISK: SATA port 0", "QEMU HARDDISK: SATA port 0", SataDiskPath(Ahci),
             nullptr, 0) &&
      Expect(&Expected[1], kUsbIndex, u"USB Storage", "USB Storage", DevicePathFromHandle(FindPciClass(0x0C, 0x03).Handle),
             UsbTail, sizeof(UsbTail)) &&
      Expect(&Expected[2], kNetworkIndex, u"iPXE: PCI Boot Agent", "iPXE: PCI Boot Agent",
             DevicePathFromHandle(FindPciClass(0x06, 0x01).Handle), Ipv4Tail, sizeof(Ipv4Tail)) &&
      Expect(&Expected[3], kBevIndex, u"BEV Option ROM", "BEV Option ROM",
             DevicePathFromHandle(FindPciClass(0x06, 0x00).Handle), nullptr, 0);
  if (!Check("legacy.devices", Built, u"a device path of the table's devices is missing")) {
    return;
  }

  ORDER Before;
  ReadBootOrder(&Before);
  PrintLine(u"INFO legacy refresh hook: %r", CallRefreshHook());
  ORDER After;
  ReadBootOrder(&After);
  UINT16 Numbers[kLegacyEntries] = {};
  UINTN Found = 0;
  for (UINTN Index = 0; Index < kLegacyEntries; Index++) {
    UINTN Count = 0;
    Numbers[Index] = FindOption(After, Expected[Index], &Count);
    PrintLine(u"INFO legacy entry %u: Boot%04x, %u options", Expected[Index].Index, Numbers[Index], Count);
    Found += Count == 1;
  }
  Check("legacy.option-per-entry", Found == kLegacyEntries, u"%u of %u entries have their option", Found,
        kLegacyEntries);
  Check("legacy.rom-devices-asked", gLegacyBios.CheckPciRomCalls > 0 && gLegacyBios.GetBbsInfoCalls > 0,
        u"CheckPciRom %u, GetBbsInfo %u", gLegacyBios.CheckPciRomCalls, gLegacyBios.GetBbsInfoCalls);
  // The legacy options come last, in table order, and are new to BootOrder.
  BOOLEAN Appended = After.Count >= kLegacyEntries;
  for (UINTN Index = 0; Appended && Index < kLegacyEntries; Index++) {
    Appended = After.Numbers[After.Count - kLegacyEntries + Index] == Numbers[Index] && !Listed(Before, Numbers[Index]);
  }
  Check("legacy.appended-to-bootorder", Appended, u"BootOrder %u -> %u entries", Before.Count, After.Count);

  PrintLine(u"INFO second legacy refresh hook: %r", CallRefreshHook());
  ORDER Second;
  ReadBootOrder(&Second);
  Check("legacy.second-refresh-adds-nothing", SameOrder(After, Second), u"BootOrder %u -> %u entries", After.Count,
        Second.Count);

  // The BEV device leaves the table; the platform lists the four options
  // as 4th, 1st, 3rd, 2nd.
  const UINT8 Positions[kLegacyEntries] = {4, 1, 3, 2};
  WriteLegacyList(Numbers, Positions, kLegacyEntries);
  gLegacyBios.Count = kBevIndex;
  PrintLine(u"INFO third legacy refresh hook: %r", CallRefreshHook());
  ORDER Third;
  ReadBootOrder(&Third);
  OPTION Gone = {};
  Check("legacy.removed-entry-option-gone",
        !Listed(Third, Numbers[3]) && !ReadOption(Numbers[3], &Gone) && Third.Count + 1 == Second.Count,
        u"Boot%04x still there, BootOrder %u -> %u", Numbers[3], Second.Count, Third.Count);
  UINT8 List[104] = {};
  UINTN Size = sizeof(List);
  gRT->GetVariable(u"QV_LegacyBootOrder", &kPlatformVendorGuid, nullptr, &Size, List);
  // Count 3, the first three numbers in place, their order kept.
  BOOLEAN Kept = Size == 104 && ReadUnaligned16(List) == 3 && List[2] == 1 && List[3] == 3 && List[4] == 2 &&
                 List[5] == 0;
  for (UINTN Index = 0; Kept && Index < 3; Index++) {
    Kept = ReadUnaligned16(List + 27 + 2 * Index) == Numbers[Index];
  }
  Check("legacy.platform-list-order-kept", Kept, u"count %u order %u %u %u %u", ReadUnaligned16(List), List[2],
        List[3], List[4], List[5]);
}

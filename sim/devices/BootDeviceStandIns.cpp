/** @file
  Stand-ins for bootable devices, the NVMe controller, the network adapter
  and the boot device filter.
**/
#include "sim/devices/BootDeviceStandIns.h"

#include <cstring>

#include "platform/protocols/LoadFile.h"
#include "platform/protocols/NetworkInterfaceIdentifier.h"
#include "platform/protocols/SimpleFileSystem.h"

namespace sim {

namespace {

// Builds a device path node: type, subtype, 16-bit little-endian length, data. The length includes
// the 4 header bytes, so 12 data bytes give 16. Its high byte is fixed at 0, which limits Data to
// 251 bytes.
Bytes Node(uint8_t Type, uint8_t SubType, const Bytes &Data) {
  Bytes Out = {Type, SubType, static_cast<uint8_t>(Data.size() + 4), 0};
  Out.insert(Out.end(), Data.begin(), Data.end());
  return Out;
}

Bytes Join(Bytes First, const Bytes &Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

// Lowest byte first: Le(2048, 4) gives 00 08 00 00. Size must not exceed 8, as a shift by 64 or
// more is undefined.
Bytes Le(uint64_t Value, size_t Size) {
  Bytes Out;
  for (size_t Index = 0; Index < Size; Index++) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * Index)));
  }
  return Out;
}

// A small blank medium for a device whose data nobody reads here.
std::shared_ptr<Medium> BlankMedium(bool Removable) {
  auto Disk = std::make_shared<Medium>();
  // 64 blocks at the default BlockSize of Medium, 32768 bytes in all.
  Disk->Data.assign(64 * 512, 0);
  Disk->Removable = Removable;
  return Disk;
}

// ----- USB I/O: descriptor and strings -----

struct UsbIoInstance {
  EFI_USB_IO_PROTOCOL Protocol;  // first: the interface pointer leads back here
  UsbIdentity Identity;
};

EFI_STATUS EFIAPI GetDeviceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor) {
  auto &Self = *reinterpret_cast<UsbIoInstance *>(This);
  Machine::Current().Record("UsbIo.UsbGetDeviceDescriptor");
  // On an arranged failure the caller's descriptor is left untouched. Otherwise the fields not set
  // below read as zero.
  if (EFI_ERROR(Self.Identity.DescriptorStatus)) {
    return Self.Identity.DescriptorStatus;
  }
  *Descriptor = {};
  Descriptor->Length = sizeof(*Descriptor);
  Descriptor->DescriptorType = 1;
  Descriptor->StrManufacturer = Self.Identity.Manufacturer;
  Descriptor->StrProduct = Self.Identity.Product;
  Descriptor->StrSerialNumber = Self.Identity.Serial;
  Descriptor->NumConfigurations = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetStringDescriptor(EFI_USB_IO_PROTOCOL *This, UINT16 Language, UINT8 Index, CHAR16 **String) {
  auto &Self = *reinterpret_cast<UsbIoInstance *>(This);
  Machine &M = Machine::Current();
  M.Record("UsbIo.UsbGetStringDescriptor", "lang=" + Hex(Language) + " index=" + std::to_string(Index));
  auto Found = Self.Identity.Strings.find(Index);
  // Only US English (0x0409) is answered. Index 0 means "no string" in a USB descriptor, so it
  // fails even if the map has an entry for it.
  if (Language != 0x0409 || Index == 0 || Found == Self.Identity.Strings.end()) {
    return EFI_NOT_FOUND;
  }
  // Sizes the block exactly: a four-character string takes 10 bytes with its null and 8 when
  // Unterminated. Code that reads on for a null then leaves the block.
  size_t Characters = Found->second.size() + (Self.Identity.Unterminated ? 0 : 1);
  auto *Copy = static_cast<CHAR16 *>(M.AllocateForCaller(Characters * sizeof(CHAR16), "UsbGetStringDescriptor"));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Copy, Found->second.data(), Found->second.size() * sizeof(CHAR16));
  if (!Self.Identity.Unterminated) {
    Copy[Found->second.size()] = 0;
  }
  *String = Copy;
  return EFI_SUCCESS;
}

void InstallUsbIdentity(Machine &M, EFI_HANDLE Handle, const UsbIdentity &Identity) {
  auto &Instance = M.Keep<UsbIoInstance>();
  Instance.Protocol = {};
  Instance.Protocol.UsbGetDeviceDescriptor = GetDeviceDescriptor;
  Instance.Protocol.UsbGetStringDescriptor = GetStringDescriptor;
  // A copy held with the protocol for the boot, so the caller's spec may go away after the
  // install.
  Instance.Identity = Identity;
  M.InstallProtocol(Handle, gEfiUsbIoProtocolGuid, &Instance.Protocol);
}

// ----- File system and load file: present, not usable -----

EFI_STATUS EFIAPI NoVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *, EFI_FILE_PROTOCOL **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI NoFile(EFI_LOAD_FILE_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *, VOID *) {
  return EFI_NOT_FOUND;
}

// One static table of each kind serves all handles, as the functions behind them keep no state.
constinit EFI_SIMPLE_FILE_SYSTEM_PROTOCOL kFileSystem = {0x00010000, NoVolume};
constinit EFI_LOAD_FILE_PROTOCOL kLoadFile = {NoFile};

}  // namespace

// Only the namespace number tells these nodes apart; the 8-byte identifier after it is the same in
// each.
Bytes NvmeNamespaceNode(UINT32 Namespace) {
  return Node(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, Join(Le(Namespace, 4), Le(0x1122334455667788, 8)));
}
Bytes HardDriveNode(UINT32 Partition) {
  // Partition number, first block and block count, 20 bytes. Partition 1 starts at block 2048 and
  // partition 2 at 4096, each 2048 blocks long, so neighbours do not overlap.
  Bytes Data = Join(Join(Le(Partition, 4), Le(2048 * Partition, 8)), Le(2048, 8));
  // Fills bytes 20 to 37. The last two are then overwritten with the partition table format and
  // signature type, leaving 16 signature bytes.
  Data.resize(38, 0xAB);  // signature
  Data[36] = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
  Data[37] = SIGNATURE_TYPE_GUID;
  return Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Data);
}
Bytes MacNode(UINT8 LastByte) {
  // A 32-byte address field, of which Ethernet uses the first six bytes, and one byte for the
  // interface type.
  Bytes Data(33, 0);
  Data[0] = 0x00, Data[1] = 0x1B, Data[2] = 0x21, Data[5] = LastByte;
  Data[32] = 1;  // Ethernet
  return Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Data);
}
Bytes Ipv4Node() { return Node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Bytes(23, 0)); }
Bytes Ipv6Node() { return Node(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, Bytes(56, 0)); }

VOID InstallBootDeviceProtocols(Machine &M, EFI_HANDLE Handle, const BootDeviceSpec &Spec) {
  // Tests whether the option is set, not its value: false still installs Block I/O, on fixed
  // media. A partition gets number 1 but still spans the whole blank medium.
  if (Spec.RemovableMedia) {
    BlockDevice::Install(M, Handle, BlankMedium(*Spec.RemovableMedia), 0, 0, Spec.Partition, Spec.Partition ? 1 : 0);
  }
  if (Spec.DiskInfo) {
    InstallDiskInfo(M, Handle, *Spec.DiskInfo);
  }
  if (Spec.Description) {
    // The interface is the text itself, so the string is kept for the boot instead of pointing
    // into Spec, which may be a temporary.
    auto &Text = M.Keep<std::u16string>(*Spec.Description);
    M.InstallProtocol(Handle, kDeviceDescriptionProtocolGuid, Text.data());
  }
  if (Spec.FileSystem) {
    M.InstallProtocol(Handle, gEfiSimpleFileSystemProtocolGuid, &kFileSystem);
  }
  if (Spec.LoadFile) {
    M.InstallProtocol(Handle, gEfiLoadFileProtocolGuid, &kLoadFile);
  }
  if (Spec.Usb) {
    InstallUsbIdentity(M, Handle, *Spec.Usb);
  }
}

void BootDevice::Install(Machine &M) {
  Handle_ = M.AddDevicePathHandle(Spec.Path, Spec.Name);
  InstallBootDeviceProtocols(M, Handle_, Spec);
}

// An NVMe controller: class 01/08/02.
NvmeControllerStandIn::NvmeControllerStandIn(UINT8 Device, UINT8 Function, std::vector<Namespace> Namespaces,
                                             ComponentNames Names)
    : Pci_({.Name = "nvme controller", .Device = Device, .Function = Function, .DeviceId = 0xF1A8,
            .BaseClass = 0x01, .SubClass = 0x08, .Interface = 0x02}),
      Names_(Names),
      Namespaces(std::move(Namespaces)) {}

// The PCI handle must exist before the driver can manage it, and the driver must exist before it
// can have children. Each namespace then gets its handle, its protocols and its name in that
// order.
void NvmeControllerStandIn::Install(Machine &M) {
  Pci_.Install(M);
  EFI_HANDLE Pci = Pci_.Handle();
  ComponentNameDriver &Driver = ComponentNameDriver::Add(M, "NvmExpressDxe", Names_);
  Driver.Manage(M, Pci, gEfiPciIoProtocolGuid);
  // A repeated Install starts afresh, so NamespaceHandle(0) is the first namespace of this boot
  // and not a handle from an earlier one.
  Children_.clear();
  for (const Namespace &Space : Namespaces) {
    EFI_HANDLE Child = M.AddChild(Driver, Pci, NvmeNamespaceNode(Space.Id), "nvme namespace " + std::to_string(Space.Id));
    InstallBootDeviceProtocols(M, Child, {.RemovableMedia = false, .DiskInfo = DiskInfoData{gEfiDiskInfoNvmeInterfaceGuid}});
    Driver.SetControllerName(Pci, Child, Space.ControllerName, Space.Terminated);
    Children_.push_back(Child);
  }
}

// An Ethernet controller: class 02/00/00.
NetworkAdapterStandIn::NetworkAdapterStandIn(UINT8 Device, UINT8 Function, std::u16string InterfaceName,
                                             ComponentNames Names, bool Ipv6)
    : Pci_({.Name = "network controller", .Device = Device, .Function = Function, .DeviceId = 0x15BC,
            .BaseClass = 0x02}),
      InterfaceName_(std::move(InterfaceName)),
      Names_(Names),
      Ipv6_(Ipv6) {}

// Builds the handles from the top down: PCI controller, network interface, then PXE clients. Each
// child's path extends its parent's, so the order cannot be changed.
void NetworkAdapterStandIn::Install(Machine &M) {
  Pci_.Install(M);
  EFI_HANDLE Pci = Pci_.Handle();
  ComponentNameDriver &Undi = ComponentNameDriver::Add(M, "UndiDxe", Names_);
  Undi.Manage(M, Pci, gEfiPciIoProtocolGuid);
  // The PCI device number becomes the last address byte, so adapters at different device numbers
  // get different MAC nodes.
  EFI_HANDLE Interface = M.AddChild(Undi, Pci, MacNode(Pci_.Function().Device), "network interface");
  auto &Nii = M.Keep<EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL>();
  // Ipv6_ is used twice: as the IPv6-supported flag here, and below to decide whether the second
  // PXE client is made.
  Nii = {EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL_REVISION, 0, 0, 0, {'U', 'N', 'D', 'I'}, EfiNetworkInterfaceUndi, 3, 1,
         static_cast<BOOLEAN>(Ipv6_), 0};
  M.InstallProtocol(Interface, gEfiNetworkInterfaceIdentifierProtocolGuid31, &Nii);
  Undi.SetControllerName(Pci, Interface, InterfaceName_);
  Undi_ = &Undi;

  // The PXE driver manages the interface and makes the boot clients.
  ComponentNameDriver &Pxe = ComponentNameDriver::Add(M, "UefiPxeBcDxe", ComponentNames::None);
  Pxe.Manage(M, Interface, gEfiNetworkInterfaceIdentifierProtocolGuid31);
  Ipv4_ = M.AddChild(Pxe, Interface, Ipv4Node(), "pxe ipv4");
  M.InstallProtocol(Ipv4_, gEfiLoadFileProtocolGuid, &kLoadFile);
  if (Ipv6_) {
    EFI_HANDLE Ipv6 = M.AddChild(Pxe, Interface, Ipv6Node(), "pxe ipv6");
    M.InstallProtocol(Ipv6, gEfiLoadFileProtocolGuid, &kLoadFile);
  }
}

static EFI_STATUS EFIAPI CheckDevice(EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN *Include) {
  BootDeviceFilterStandIn &Self = BootDeviceFilterStandIn::Latest("BootDeviceFilter.CheckDevice");
  Machine::Current().Record("BootDeviceFilter.CheckDevice", path::Text(DevicePath));
  // Logged before Decide runs, because Decide may overwrite *Include and Calls has to show the
  // flag as it came in.
  Self.Calls.emplace_back(path::Text(DevicePath), *Include);
  if (!Self.Decide) {
    *Include = TRUE;
    return EFI_SUCCESS;
  }
  // Decide gets its own copy of the path, and both its status and what it leaves in *Include go
  // back to the caller.
  return Self.Decide(path::Copy(DevicePath), Include);
}

void BootDeviceFilterStandIn::Install(Machine &M) {
  MakeLatest();
  using CheckFunction = EFI_STATUS(EFIAPI *)(EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN *);
  // The interface is the address of this one function pointer, so it has to be static to outlive
  // Install. It holds no object; CheckDevice finds the current filter through Latest.
  static constinit CheckFunction Filter = CheckDevice;
  M.InstallProtocol(nullptr, kBootDeviceFilterProtocolGuid, &Filter);
}

}  // namespace sim

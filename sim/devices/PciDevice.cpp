/** @file
  A PCI function: PCI I/O over its configuration space in the PCI model.
**/
#include "sim/devices/PciDevice.h"

#include <cstring>

#include "platform/protocols/PciRootBridgeIo.h"

namespace sim {

// Answers PCI I/O calls from the configuration bytes held in the machine's PCI model. Install
// fills a protocol table, pairs it with a pointer to its device and publishes it; callers hand
// back only the protocol pointer, and Owner turns that into the device again, which works because
// Protocol is the first member. Configuration reads and writes meet in ConfigAccess, which checks
// the range and copies directly from or to the model's bytes. Members that are not modelled record
// the call and return EFI_UNSUPPORTED, except Flush, which succeeds.
struct PciDevice::Instance {
  EFI_PCI_IO_PROTOCOL Protocol{};  // first: This leads back here
  PciDevice *Owner = nullptr;
};

namespace {

// Declared ahead because the callbacks below need it before its body appears.
PciDevice &Owner(EFI_PCI_IO_PROTOCOL *This);

// Zero stands for any width outside the four plain ones, the FIFO and fill variants included;
// ConfigAccess turns it into EFI_INVALID_PARAMETER.
size_t WidthBytes(EFI_PCI_IO_PROTOCOL_WIDTH Width) {
  switch (Width) {
    case EfiPciIoWidthUint8:
      return 1;
    case EfiPciIoWidthUint16:
      return 2;
    case EfiPciIoWidthUint32:
      return 4;
    case EfiPciIoWidthUint64:
      return 8;
    default:
      return 0;
  }
}

EFI_STATUS ConfigAccess(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                        VOID *Buffer, bool Write) {
  size_t Unit = WidthBytes(Width);
  if (This == nullptr || Buffer == nullptr || Unit == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Held by reference, so that a write changes the model's bytes and not a local copy. Owner
  // dereferences This, hence the null check before it.
  Bytes &Config = Owner(This).ConfigSpace(Machine::Current());
  // Count is bounded first, so that Unit * Count cannot wrap, and Offset before it is subtracted.
  // With a 256-byte space and offset 0xFC, one 32-bit unit fits (4 > 4 is false) and two are
  // refused (8 > 4).
  if (Count > Config.size() || Offset > Config.size() || Unit * Count > Config.size() - Offset) {
    return EFI_UNSUPPORTED;
  }
  size_t Length = Unit * Count;
  if (Write) {
    std::memcpy(Config.data() + Offset, Buffer, Length);
  } else {
    std::memcpy(Buffer, Config.data() + Offset, Length);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                          VOID *Buffer) {
  // Recorded before the arguments are checked, so that refused accesses show in the log too.
  Machine::Current().Record("PciIo.Pci.Read", "offset=" + Hex(Offset) + " count=" + std::to_string(Count));
  return ConfigAccess(This, Width, Offset, Count, Buffer, false);
}

EFI_STATUS EFIAPI PciWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                           VOID *Buffer) {
  Machine::Current().Record("PciIo.Pci.Write", "offset=" + Hex(Offset) + " count=" + std::to_string(Count));
  return ConfigAccess(This, Width, Offset, Count, Buffer, true);
}

EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device, UINTN *Function) {
  Machine::Current().Record("PciIo.GetLocation");
  if (Segment == nullptr || Bus == nullptr || Device == nullptr || Function == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PciDevice &Self = Owner(This);
  // A status set by the test takes effect only after the pointer check, and leaves the four
  // outputs untouched.
  if (Self.LocationFailure) {
    return *Self.LocationFailure;
  }
  PciLocation At = Self.Location();
  *Segment = At.Segment;
  *Bus = At.Bus;
  *Device = At.Device;
  *Function = At.Function;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Attributes(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation,
                             UINT64 Bits, UINT64 *Result) {
  Machine::Current().Record("PciIo.Attributes", std::to_string(Operation) + " " + Hex(Bits));
  // Only the operation is kept; Bits goes to the log and has no effect on later calls.
  Owner(This).AttributeCalls.push_back(Operation);
  // Result is optional. When given it receives zero whatever the operation, so a query finds no
  // attributes set or supported.
  if (Result != nullptr) {
    *Result = 0;
  }
  return EFI_SUCCESS;
}

// Members no code on this platform reaches: a call is reported.
EFI_STATUS EFIAPI PollUnsupported(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT64, UINT64,
                                  UINT64, UINT64 *) {
  Machine::Current().RecordUnsupported("PciIo.Poll");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI IoMemUnsupported(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINTN, VOID *) {
  Machine::Current().RecordUnsupported("PciIo.Mem/Io");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI CopyUnsupported(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64, UINT8, UINT64,
                                  UINTN) {
  Machine::Current().RecordUnsupported("PciIo.CopyMem");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI MapUnsupported(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_OPERATION, VOID *, UINTN *,
                                 EFI_PHYSICAL_ADDRESS *, VOID **) {
  Machine::Current().RecordUnsupported("PciIo.Map");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI UnmapUnsupported(EFI_PCI_IO_PROTOCOL *, VOID *) {
  Machine::Current().RecordUnsupported("PciIo.Unmap");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AllocateUnsupported(EFI_PCI_IO_PROTOCOL *, UINT32, UINT32, UINTN, VOID **, UINT64) {
  Machine::Current().RecordUnsupported("PciIo.AllocateBuffer");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FreeUnsupported(EFI_PCI_IO_PROTOCOL *, UINTN, VOID *) {
  Machine::Current().RecordUnsupported("PciIo.FreeBuffer");
  return EFI_UNSUPPORTED;
}
// Nothing is queued, as configuration writes are copied at once, so there is nothing to wait for;
// unlike its neighbours it leaves no record.
EFI_STATUS EFIAPI Flush(EFI_PCI_IO_PROTOCOL *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI GetBarUnsupported(EFI_PCI_IO_PROTOCOL *, UINT8, UINT64 *, VOID **) {
  Machine::Current().RecordUnsupported("PciIo.GetBarAttributes");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SetBarUnsupported(EFI_PCI_IO_PROTOCOL *, UINT64, UINT8, UINT64 *, UINT64 *) {
  Machine::Current().RecordUnsupported("PciIo.SetBarAttributes");
  return EFI_UNSUPPORTED;
}

}  // namespace

PciDevice::PciDevice(PciFunction Function) : Function_(std::move(Function)) {}

PciLocation PciDevice::Location() const {
  return {Function_.Segment, Function_.Bus, Function_.Device, Function_.Function};
}

// The header as the function comes out of reset: vendor and device ID at 0
// and 2, programming interface, subclass and base class at 9, 10 and 11.
void PciDevice::Added(Machine &M) {
  // Bytes not set below, such as the command and status registers, stay zero. IDs are stored low
  // byte first: vendor 0x8086 becomes 0x86 at 0 and 0x80 at 1.
  Bytes Header(0x40, 0);
  Header[0x00] = static_cast<UINT8>(Function_.VendorId);
  Header[0x01] = static_cast<UINT8>(Function_.VendorId >> 8);
  Header[0x02] = static_cast<UINT8>(Function_.DeviceId);
  Header[0x03] = static_cast<UINT8>(Function_.DeviceId >> 8);
  Header[0x09] = Function_.Interface;
  Header[0x0A] = Function_.SubClass;
  Header[0x0B] = Function_.BaseClass;
  M.Pci().Plug(Location(), Header);
}

Bytes &PciDevice::ConfigSpace(Machine &M) {
  // Plugging comes before the lookup, so the location is known to the model even when a caller
  // gets here before Install.
  Added(M);
  return M.Pci().Config(Location());
}

namespace {
PciDevice &Owner(EFI_PCI_IO_PROTOCOL *This) {
  // Repeats the layout of Instance, which is private to PciDevice and cannot be named in a free
  // function. The two must change together, or the Owner pointer is read from the wrong offset.
  struct View {
    EFI_PCI_IO_PROTOCOL Protocol;
    PciDevice *Owner;
  };
  return *reinterpret_cast<View *>(This)->Owner;
}
}  // namespace

Bytes PciDevice::DevicePath() const { return path::Build({path::PciRoot(), path::PciNode(Function_.Device, Function_.Function)}); }

PciFunction LpcBridgeFunction(UINT16 DeviceId) {
  return {.Name = "LPC bridge", .Device = 31, .Function = 0, .DeviceId = DeviceId, .BaseClass = 0x06, .SubClass = 0x01};
}

// Device 0x16 is 22 in decimal. Fields not named keep the defaults of PciFunction, such as vendor
// 0x8086 and bus 0.
PciFunction StorageRedirectionFunction(UINT16 DeviceId) {
  return {.Name = "storage redirection", .Device = 0x16, .Function = 2, .DeviceId = DeviceId, .BaseClass = 0x01,
          .SubClass = 0x01, .Interface = 0x85};
}

EFI_HANDLE PciRootHandle(Machine &M) {
  Bytes Root = path::Build({path::PciRoot()});
  // Looking the path up first lets all functions of a boot share one root handle; only the first
  // call finds none and makes it.
  EFI_HANDLE Handle = M.Handles().FindByDevicePath(Root);
  if (Handle != nullptr) {
    return Handle;
  }
  Handle = M.AddDevicePathHandle(Root, "PciRoot(0x0)");
  // The root bridge's own protocol; nothing on this platform calls its
  // members, only its handle is looked up.
  static UINT8 RootBridgeIo[8] = {};
  M.InstallProtocol(Handle, gEfiPciRootBridgeIoProtocolGuid, RootBridgeIo);
  return Handle;
}

void PciDevice::Install(Machine &M) {
  Added(M);
  // Run for its effect alone: the root bridge's handle exists before that of the function below
  // it.
  PciRootHandle(M);
  Instance &Pci = M.Keep<Instance>();
  // The table points back at this object, which therefore has to stay at the same address while
  // the protocol can be called.
  Pci.Owner = this;
  Pci.Protocol.PollMem = PollUnsupported;
  Pci.Protocol.PollIo = PollUnsupported;
  Pci.Protocol.Mem = {IoMemUnsupported, IoMemUnsupported};
  Pci.Protocol.Io = {IoMemUnsupported, IoMemUnsupported};
  Pci.Protocol.Pci = {PciRead, PciWrite};
  Pci.Protocol.CopyMem = CopyUnsupported;
  Pci.Protocol.Map = MapUnsupported;
  Pci.Protocol.Unmap = UnmapUnsupported;
  Pci.Protocol.AllocateBuffer = AllocateUnsupported;
  Pci.Protocol.FreeBuffer = FreeUnsupported;
  Pci.Protocol.Flush = Flush;
  Pci.Protocol.GetLocation = GetLocation;
  Pci.Protocol.Attributes = Attributes;
  Pci.Protocol.GetBarAttributes = GetBarUnsupported;
  Pci.Protocol.SetBarAttributes = SetBarUnsupported;
  // Without an image RomSize and RomImage keep the zero and null from Instance's initializer.
  if (!Function_.RomImage.empty()) {
    Bytes &Rom = M.Keep<Bytes>(Function_.RomImage);
    Pci.Protocol.RomSize = Rom.size();
    Pci.Protocol.RomImage = Rom.data();
  }
  Handle_ = M.AddDevicePathHandle(DevicePath(), Function_.Name);
  // Published last, when every member is filled in, so that code reacting to the installation
  // finds a complete table.
  M.InstallProtocol(Handle_, gEfiPciIoProtocolGuid, &Pci.Protocol);
}

}  // namespace sim

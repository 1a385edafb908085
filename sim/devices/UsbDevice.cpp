/** @file
  USB I/O of a simulated USB function.
**/
#include "sim/devices/UsbDevice.h"

#include <cstring>
#include <unordered_map>

#include "sim/Machine.h"

namespace sim {

namespace {

// Publishes USB I/O for simulated USB functions and finds the function behind an interface again.
// Installing fills a protocol instance kept by the machine and enters its address in this map; the
// instance's destructor takes the entry out, so the map holds only living instances. The
// descriptor calls go from the protocol pointer to the instance and answer from its function,
// while drivers that have just an interface pointer look it up in the map. Short-form device path
// nodes are matched against the same function data.
std::unordered_map<const void *, const UsbFunction *> &Live() {
  static std::unordered_map<const void *, const UsbFunction *> Map;
  return Map;
}

struct UsbIoInstance {
  EFI_USB_IO_PROTOCOL Protocol{};  // first: This leads back here
  const UsbFunction *Function = nullptr;
  std::vector<UINT16> Languages;
  ~UsbIoInstance() { Live().erase(&Protocol); }
};

// Casts without consulting Live(), so This must come from InstallUsbIo. Callers check it for null
// first.
UsbIoInstance &Self(EFI_USB_IO_PROTOCOL *This) { return *reinterpret_cast<UsbIoInstance *>(This); }

EFI_STATUS EFIAPI GetDeviceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor) {
  Machine::Current().Record("UsbIo.UsbGetDeviceDescriptor");
  if (This == nullptr || Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Descriptor = Self(This).Function->Device;
  return EFI_SUCCESS;
}

// Built here and not taken from the function: one configuration with value 1 and one interface.
// The total length counts the configuration and interface descriptors, 9 + 9 = 18 bytes, and no
// endpoints.
EFI_STATUS EFIAPI GetConfigDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_CONFIG_DESCRIPTOR *Descriptor) {
  Machine::Current().Record("UsbIo.UsbGetConfigDescriptor");
  if (This == nullptr || Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Descriptor = {};
  Descriptor->Length = sizeof(EFI_USB_CONFIG_DESCRIPTOR);
  Descriptor->DescriptorType = 2;
  Descriptor->TotalLength = sizeof(EFI_USB_CONFIG_DESCRIPTOR) + sizeof(EFI_USB_INTERFACE_DESCRIPTOR);
  Descriptor->NumInterfaces = 1;
  Descriptor->ConfigurationValue = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetInterfaceDescriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor) {
  Machine::Current().Record("UsbIo.UsbGetInterfaceDescriptor");
  if (This == nullptr || Descriptor == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Descriptor = Self(This).Function->Interface;
  return EFI_SUCCESS;
}

// The output is cleared once the parameters are accepted, so a missing string or a failed
// allocation leaves the caller with null and nothing to free.
EFI_STATUS EFIAPI GetStringDescriptor(EFI_USB_IO_PROTOCOL *This, UINT16 Language, UINT8 Index, CHAR16 **String) {
  Machine &M = Machine::Current();
  M.Record("UsbIo.UsbGetStringDescriptor", "lang=" + Hex(Language) + " index=" + std::to_string(Index));
  if (This == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *String = nullptr;
  const auto &Strings = Self(This).Function->Strings;
  auto Found = Strings.find({Language, Index});
  // Index 0 is refused even if the map has an entry for it, because USB reserves string 0 for the
  // language table.
  if (Index == 0 || Found == Strings.end()) {
    return EFI_NOT_FOUND;
  }
  // Counts the terminator, which c_str() supplies to the copy: a two-character string takes (2 +
  // 1) * 2 = 6 bytes.
  size_t Size = (Found->second.size() + 1) * sizeof(CHAR16);
  auto *Copy = static_cast<CHAR16 *>(M.AllocateForCaller(Size, "UsbIo.UsbGetStringDescriptor"));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Copy, Found->second.c_str(), Size);
  *String = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetSupportedLanguages(EFI_USB_IO_PROTOCOL *This, UINT16 **Table, UINT16 *TableSize) {
  Machine::Current().Record("UsbIo.UsbGetSupportedLanguages");
  if (This == nullptr || Table == nullptr || TableSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller gets a pointer into the instance's own list and must not free it. The size is in
  // bytes, not entries: one language gives 2. An empty list gives null and 0, still with success.
  UsbIoInstance &Usb = Self(This);
  *Table = Usb.Languages.empty() ? nullptr : Usb.Languages.data();
  *TableSize = static_cast<UINT16>(Usb.Languages.size() * sizeof(UINT16));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PortReset(EFI_USB_IO_PROTOCOL *) {
  Machine::Current().Record("UsbIo.UsbPortReset");
  return EFI_SUCCESS;
}

// Transfers: no code on this platform moves data through them.
EFI_STATUS EFIAPI ControlTransfer(EFI_USB_IO_PROTOCOL *, EFI_USB_DEVICE_REQUEST *, EFI_USB_DATA_DIRECTION, UINT32,
                                  VOID *, UINTN, UINT32 *) {
  Machine::Current().RecordUnsupported("UsbIo.UsbControlTransfer");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI BulkTransfer(EFI_USB_IO_PROTOCOL *, UINT8, VOID *, UINTN *, UINTN, UINT32 *) {
  Machine::Current().RecordUnsupported("UsbIo.UsbBulkTransfer");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AsyncInterruptTransfer(EFI_USB_IO_PROTOCOL *, UINT8, BOOLEAN, UINTN, UINTN,
                                         EFI_ASYNC_USB_TRANSFER_CALLBACK, VOID *) {
  Machine::Current().RecordUnsupported("UsbIo.UsbAsyncInterruptTransfer");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SyncInterruptTransfer(EFI_USB_IO_PROTOCOL *, UINT8, VOID *, UINTN *, UINTN, UINT32 *) {
  Machine::Current().RecordUnsupported("UsbIo.UsbSyncInterruptTransfer");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI IsochronousTransfer(EFI_USB_IO_PROTOCOL *, UINT8, VOID *, UINTN, UINT32 *) {
  Machine::Current().RecordUnsupported("UsbIo.UsbIsochronousTransfer");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AsyncIsochronousTransfer(EFI_USB_IO_PROTOCOL *, UINT8, VOID *, UINTN,
                                           EFI_ASYNC_USB_TRANSFER_CALLBACK, VOID *) {
  Machine::Current().RecordUnsupported("UsbIo.UsbAsyncIsochronousTransfer");
  return EFI_UNSUPPORTED;
}
// Agrees with the interface descriptor that Make builds, whose endpoint count stays 0.
EFI_STATUS EFIAPI GetEndpointDescriptor(EFI_USB_IO_PROTOCOL *, UINT8, EFI_USB_ENDPOINT_DESCRIPTOR *) {
  return EFI_NOT_FOUND;
}

// 0xFFFF in the node matches any value, but only where the caller allows it; otherwise it is
// compared like any other number.
bool Matches16(UINT16 Wanted, UINT16 Value, bool AnyAllowed) { return (AnyAllowed && Wanted == 0xFFFF) || Wanted == Value; }
bool Matches8(UINT8 Wanted, UINT8 Value) { return Wanted == 0xFF || Wanted == Value; }

}  // namespace

UsbFunction UsbFunction::Make(std::string Name, UINT8 Port, UINT16 Vendor, UINT16 Product, UINT8 DeviceClass,
                              UINT8 InterfaceClass, UINT8 SubClass, UINT8 Protocol, std::u16string Serial) {
  UsbFunction F;
  F.Name = std::move(Name);
  F.Port = Port;
  F.Device.Length = sizeof(EFI_USB_DEVICE_DESCRIPTOR);
  F.Device.DescriptorType = 1;
  F.Device.BcdUSB = 0x0200;
  F.Device.DeviceClass = DeviceClass;
  F.Device.MaxPacketSize0 = 64;
  F.Device.IdVendor = Vendor;
  F.Device.IdProduct = Product;
  F.Device.NumConfigurations = 1;
  F.Interface.Length = sizeof(EFI_USB_INTERFACE_DESCRIPTOR);
  F.Interface.DescriptorType = 4;
  F.Interface.InterfaceClass = InterfaceClass;
  F.Interface.InterfaceSubClass = SubClass;
  F.Interface.InterfaceProtocol = Protocol;
  // With device class 0 the class is told by the interface alone, and the device's subclass and
  // protocol stay 0. Otherwise both descriptors carry the same subclass and protocol, though their
  // class values may differ.
  if (DeviceClass != 0) {
    F.Device.DeviceSubClass = SubClass;
    F.Device.DeviceProtocol = Protocol;
  }
  // Without a serial number the descriptor's string index stays 0, which in USB means that there
  // is no such string.
  if (!Serial.empty()) {
    F.Device.StrSerialNumber = 3;
    // Runs over the default language list. A language added to the result later needs its own
    // entry in Strings.
    for (UINT16 Language : F.Languages) {
      F.Strings[{Language, 3}] = Serial;
    }
  }
  return F;
}

// Keeps a pointer to Function, which must stay at its address while the interface lives. The
// languages are copied here, so later changes to the function's list do not show, whereas strings
// and descriptors are read at each call.
VOID InstallUsbIo(Machine &M, EFI_HANDLE Handle, const UsbFunction &Function) {
  UsbIoInstance &Usb = M.Keep<UsbIoInstance>();
  Usb.Function = &Function;
  Usb.Languages = Function.Languages;
  // The initialiser is positional, so the order must follow the protocol's members.
  Usb.Protocol = {ControlTransfer,        BulkTransfer,          AsyncInterruptTransfer, SyncInterruptTransfer,
                  IsochronousTransfer,    AsyncIsochronousTransfer, GetDeviceDescriptor,  GetConfigDescriptor,
                  GetInterfaceDescriptor, GetEndpointDescriptor, GetStringDescriptor,    GetSupportedLanguages,
                  PortReset};
  // Entered before the interface is published, so that whoever finds it on the handle can already
  // look it up.
  Live()[&Usb.Protocol] = &Function;
  M.InstallProtocol(Handle, gEfiUsbIoProtocolGuid, &Usb.Protocol);
}

// Compares addresses only and never reads through the pointer, so null or another producer's
// interface simply gives null.
const UsbFunction *UsbFunctionOf(const VOID *Interface) {
  auto Found = Live().find(Interface);
  return Found == Live().end() ? nullptr : Found->second;
}

// The length 6 is stored low byte first: port 2, interface 0 gives 03 05 06 00 02 00.
Bytes UsbNode(UINT8 Port, UINT8 Interface) { return {MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, 0, Port, Interface}; }

// Looks at this one node only, not at what follows it in the path. Another node type, or one too
// short for its fixed fields, names nothing.
bool ShortFormNames(const EFI_DEVICE_PATH_PROTOCOL *Node, const UsbFunction &F) {
  auto *Raw = reinterpret_cast<const uint8_t *>(Node);
  size_t Length = Raw[2] | (Raw[3] << 8);
  auto U16 = [&](size_t Offset) { return static_cast<UINT16>(Raw[Offset] | (Raw[Offset + 1] << 8)); };
  if (Raw[0] == MESSAGING_DEVICE_PATH && Raw[1] == MSG_USB_CLASS_DP && Length >= 11) {
    // A device class of 0 defers to the interface, so the node's class, subclass and protocol are
    // then compared with the interface's.
    bool FromInterface = F.Device.DeviceClass == 0;
    UINT8 Class = FromInterface ? F.Interface.InterfaceClass : F.Device.DeviceClass;
    UINT8 Sub = FromInterface ? F.Interface.InterfaceSubClass : F.Device.DeviceSubClass;
    UINT8 Proto = FromInterface ? F.Interface.InterfaceProtocol : F.Device.DeviceProtocol;
    return Matches16(U16(4), F.Device.IdVendor, true) && Matches16(U16(6), F.Device.IdProduct, true) &&
           Matches8(Raw[8], Class) && Matches8(Raw[9], Sub) && Matches8(Raw[10], Proto);
  }
  if (Raw[0] == MESSAGING_DEVICE_PATH && Raw[1] == MSG_USB_WWID_DP && Length >= 10) {
    // No wildcards here: interface number, vendor and product must be equal.
    if (U16(4) != F.Interface.InterfaceNumber || U16(6) != F.Device.IdVendor || U16(8) != F.Device.IdProduct) {
      return false;
    }
    std::u16string Serial;
    // Takes whole UTF-16 units up to the node's length: length 14 reads offsets 10 and 12, and an
    // odd last byte is ignored.
    for (size_t Offset = 10; Offset + 1 < Length; Offset += 2) {
      Serial.push_back(static_cast<char16_t>(U16(Offset)));
    }
    // Padding or a terminator in the node would otherwise spoil the comparison with the stored
    // text.
    while (!Serial.empty() && Serial.back() == u'\0') {
      Serial.pop_back();
    }
    // The node may carry just the end of the serial number, so "3456" matches "123456" in any
    // language. An empty serial matches any text stored at the serial index, but a device with no
    // string there is not matched.
    for (const auto &[Key, Text] : F.Strings) {
      if (Key.second == F.Device.StrSerialNumber && Text.size() >= Serial.size() &&
          Text.compare(Text.size() - Serial.size(), Serial.size(), Serial) == 0) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace sim

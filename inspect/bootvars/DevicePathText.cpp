/** @file
  The text form of device paths (see DevicePathText.h). Each known node is
  read through the driver's own node layouts; every field read is checked
  against the node's length first.
**/
#include "DevicePathText.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "ByteText.h"

namespace bootvars {

namespace {

// One node: its header fields and the bytes after the 4-byte header.
struct NODE {
  // Type and SubType repeat the first two bytes of Node, which points into the caller's buffer;
  // nothing is copied, so the buffer must outlive the NODE.
  UINT8 Type;
  UINT8 SubType;
  const UINT8 *Node;
  size_t Length;  // header included
  // The readers below do no checking of their own. Has must confirm that the node reaches the end
  // of a field before the field is read; offsets count from the start of the node, header
  // included.
  bool Has(size_t Bytes) const { return Length >= Bytes; }
  UINT8 U8(size_t Offset) const { return Node[Offset]; }
  UINT16 U16(size_t Offset) const { return ReadUnaligned16(Node + Offset); }
  UINT32 U32(size_t Offset) const { return ReadUnaligned32(Node + Offset); }
  UINT64 U64(size_t Offset) const { return ReadUnaligned64(Node + Offset); }
  EFI_GUID Guid(size_t Offset) const { return ReadGuid(Node + Offset); }
};

constexpr size_t HEADER = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// The fallback for nodes that are unknown or too short for their type, so that no node is lost
// from the text. Length must be at least HEADER or the subtraction would wrap. Type 1, subtype 9
// with data AA BB gives "Path(0x1,0x9,AABB)".
std::string Generic(const NODE &N) {
  std::string Data = HexRun(N.Node + HEADER, N.Length - HEADER);
  return "Path(" + Hex(N.Type) + "," + Hex(N.SubType) + (Data.empty() ? "" : "," + Data) + ")";
}

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
std::string Printf(const char *Format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char *Format, ...) {
  // Longer output is cut to 255 characters. Callers here format only short pieces; text of open
  // length, such as descriptions and URIs, is joined as std::string instead.
  char Text[256];
  va_list Args;
  va_start(Args, Format);
  std::vsnprintf(Text, sizeof(Text), Format, Args);
  va_end(Args);
  return Text;
}

// Numbers in node text have no leading zeros: 0 is "0x0" and 31 is "0x1F".
std::string X(uint64_t Value) { return Hex(Value); }

// Vendor-defined node: the GUID, then its data in hex when there is any.
std::string Vendor(const char *Name, const NODE &N) {
  // The caller must have checked that the node holds the header and the whole GUID.
  std::string Text = std::string(Name) + "(" + GuidToString(N.Guid(HEADER));
  if (N.Length > sizeof(VENDOR_DEVICE_PATH)) {
    Text += "," + HexRun(N.Node + sizeof(VENDOR_DEVICE_PATH), N.Length - sizeof(VENDOR_DEVICE_PATH));
  }
  return Text + ")";
}

// A NUL-terminated ASCII string inside the node, from Offset to the NUL or
// the end of the node; Offset moves past it.
std::string AsciiField(const NODE &N, size_t &Offset) {
  std::string Text;
  // The bound is tested before the byte is read, so a string without a NUL ends with the node.
  while (Offset < N.Length && N.Node[Offset] != 0) {
    Text += static_cast<char>(N.Node[Offset++]);
  }
  // Steps over the NUL only if there is one. Once Offset has reached the end of the node, further
  // calls return empty strings, which lets Acpi read three strings in a row without checks between
  // them.
  if (Offset < N.Length) {
    Offset++;
  }
  return Text;
}

// EISA compressed ids: "PNP0A03" for 0x0A0341D0, otherwise the number.
std::string EisaId(UINT32 Id) {
  // The low 16 bits 0x41D0 are the compressed form of the letters "PNP"; the product number is in
  // the high 16 bits.
  if ((Id & 0xFFFF) != 0x41D0) {
    return X(Id);
  }
  return Printf("PNP%04X", Id >> 16);
}

// Each case first checks the length its fields need. A node that is too short leaves the switch
// and is printed by Generic, so a damaged node still shows its bytes.
std::string Hardware(const NODE &N) {
  switch (N.SubType) {
    case HW_PCI_DP:
      if (N.Has(sizeof(PCI_DEVICE_PATH)))
        return "Pci(" + X(N.U8(offsetof(PCI_DEVICE_PATH, Device))) + "," +
               X(N.U8(offsetof(PCI_DEVICE_PATH, Function))) + ")";
      break;
    case HW_PCCARD_DP:
      // The data is a single byte right after the header, so one byte more than the header is
      // enough.
      if (N.Has(HEADER + 1)) return "PcCard(" + X(N.U8(HEADER)) + ")";
      break;
    case HW_MEMMAP_DP:
      if (N.Has(sizeof(MEMMAP_DEVICE_PATH)))
        return "MemoryMapped(" + X(N.U32(offsetof(MEMMAP_DEVICE_PATH, MemoryType))) + "," +
               X(N.U64(offsetof(MEMMAP_DEVICE_PATH, StartingAddress))) + "," +
               X(N.U64(offsetof(MEMMAP_DEVICE_PATH, EndingAddress))) + ")";
      break;
    case HW_VENDOR_DP:
      if (N.Has(sizeof(VENDOR_DEVICE_PATH))) return Vendor("VenHw", N);
      break;
    case HW_CONTROLLER_DP:
      if (N.Has(HEADER + 4)) return "Ctrl(" + X(N.U32(HEADER)) + ")";
      break;
  }
  return Generic(N);
}

std::string Acpi(const NODE &N) {
  // The length is part of the condition, so a short node of this subtype falls through to Generic
  // at the end.
  if (N.SubType == ACPI_DP && N.Has(sizeof(ACPI_HID_DEVICE_PATH))) {
    UINT32 Hid = N.U32(offsetof(ACPI_HID_DEVICE_PATH, HID));
    UINT32 Uid = N.U32(offsetof(ACPI_HID_DEVICE_PATH, UID));
    // These IDs have names of their own in device path text; others are written as "Acpi(...)",
    // where EisaId turns 0x0C0F41D0 into PNP0C0F.
    switch (Hid) {
      case 0x0A0341D0: return "PciRoot(" + X(Uid) + ")";
      case 0x0A0841D0: return "PcieRoot(" + X(Uid) + ")";
      case 0x060441D0: return "Floppy(" + X(Uid) + ")";
      case 0x030141D0: return "Keyboard(" + X(Uid) + ")";
      case 0x050141D0: return "Serial(" + X(Uid) + ")";
      case 0x040141D0: return "ParallelPort(" + X(Uid) + ")";
    }
    return "Acpi(" + EisaId(Hid) + "," + X(Uid) + ")";
  }
  if (N.SubType == ACPI_EXTENDED_DP && N.Has(HEADER + 12)) {
    // HID, UID, CID, then the HID, UID and CID strings.
    size_t Offset = HEADER + 12;
    // The three calls share Offset and must stay in this order, which is the order in which the
    // strings are stored. The text prints CID before UID, for the numbers as well as for the
    // strings.
    std::string HidText = AsciiField(N, Offset);
    std::string UidText = AsciiField(N, Offset);
    std::string CidText = AsciiField(N, Offset);
    return "AcpiEx(" + EisaId(N.U32(HEADER)) + "," + EisaId(N.U32(HEADER + 8)) + "," + X(N.U32(HEADER + 4)) + "," +
           HidText + "," + CidText + "," + UidText + ")";
  }
  if (N.SubType == ACPI_ADR_DP && N.Has(HEADER + 4)) {
    std::string Text = "AcpiAdr(";
    // The node holds one or more 32-bit addresses. A remainder of fewer than 4 bytes is not
    // printed.
    for (size_t Offset = HEADER; Offset + 4 <= N.Length; Offset += 4) {
      Text += (Offset == HEADER ? "" : ",") + X(N.U32(Offset));
    }
    return Text + ")";
  }
  return Generic(N);
}

// Terminal types and other messaging vendor nodes that have names.
std::string MessagingVendor(const NODE &N) {
  struct NAMED { EFI_GUID Guid; const char *Name; };
  static const NAMED Names[] = {
      {{0xE0C14753, 0xF9BE, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}, "VenPcAnsi()"},
      {{0xDFA66065, 0xB419, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}, "VenVt100()"},
      {{0x7BAEC70B, 0x57E0, 0x4C76, {0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43}}, "VenVt100Plus()"},
      {{0xAD15A0D6, 0x8BEC, 0x4ACF, {0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88}}, "VenUtf8()"},
      {{0xEBA4E8D2, 0x3858, 0x41EC, {0xA2, 0x81, 0x26, 0x47, 0xBA, 0x96, 0x60, 0xD0}}, "DebugPort()"},
  };
  EFI_GUID Guid = N.Guid(HEADER);
  // The short names leave no room for data, so they are used only when the node ends right after
  // the GUID. The same GUID with data behind it is printed by Vendor, which shows that data.
  if (N.Length == sizeof(VENDOR_DEVICE_PATH)) {
    for (const NAMED &Named : Names) {
      if (CompareGuid(&Guid, &Named.Guid)) {
        return Named.Name;
      }
    }
  }
  // UART flow control: the GUID and a 32-bit flow-control map.
  constexpr EFI_GUID FlowControl = {0x37499A9D, 0x542F, 0x4C89, {0xA0, 0x26, 0x35, 0xDA, 0x14, 0x20, 0x94, 0xE4}};
  // Both the GUID and the exact length must match, so the 32-bit read below stays inside the node.
  if (CompareGuid(&Guid, &FlowControl) && N.Length == sizeof(VENDOR_DEVICE_PATH) + 4) {
    // Only the two low bits choose the name; higher bits of the map do not appear in the text.
    UINT32 Map = N.U32(sizeof(VENDOR_DEVICE_PATH)) & 3;
    return std::string("UartFlowCtrl(") + (Map == 0 ? "None" : Map == 1 ? "Hardware" : Map == 2 ? "XonXoff" : "0x3") +
           ")";
  }
  return Vendor("VenMsg", N);
}

std::string Ipv4Address(const UINT8 *Bytes) { return Printf("%u.%u.%u.%u", Bytes[0], Bytes[1], Bytes[2], Bytes[3]); }

// Writes all eight groups without shortening runs of zeros. Each group is big-endian and loses its
// leading zeros: the bytes FE 80 give "fe80" and 00 01 give "1".
std::string Ipv6Address(const UINT8 *Bytes) {
  std::string Text;
  for (int Group = 0; Group < 8; Group++) {
    Text += Printf(Group == 0 ? "%x" : ":%x", Bytes[2 * Group] << 8 | Bytes[2 * Group + 1]);
  }
  return Text;
}

// The two protocol numbers with names are those of TCP and UDP; another value is printed in hex.
std::string Protocol(UINT16 Value) {
  return Value == 6 ? "TCP" : Value == 17 ? "UDP" : X(Value);
}

std::string Ipv4(const NODE &N) {
  // Local address, remote address, local and remote port, protocol, static
  // flag, then (in the longer form) gateway and subnet mask.
  const UINT8 *D = N.Node + HEADER;
  // The remote address is printed first although the local one is stored first. D counts from the
  // end of the header, whereas U8 and U16 count from the start of the node and so need HEADER
  // added.
  std::string Text = "IPv4(" + Ipv4Address(D + 4) + "," + Protocol(N.U16(HEADER + 12)) + "," +
                     (N.U8(HEADER + 14) ? "Static" : "DHCP") + "," + Ipv4Address(D);
  // Gateway and mask take bytes 15 to 22 after the header, so the longer form needs 23.
  if (N.Has(HEADER + 23)) {
    Text += "," + Ipv4Address(D + 15) + "," + Ipv4Address(D + 19);
  }
  return Text + ")";
}

std::string Ipv6(const NODE &N) {
  // After the header come the local address at 0, the remote one at 16, the ports at 32, the
  // protocol at 36, the address origin at 38, the prefix length at 39 and the gateway at 40.
  const UINT8 *D = N.Node + HEADER;
  static const char *Origins[] = {"Static", "StatelessAutoConfigure", "StatefulAutoConfigure"};
  UINT8 Origin = N.U8(HEADER + 38);
  std::string Text = "IPv6(" + Ipv6Address(D + 16) + "," + Protocol(N.U16(HEADER + 36)) + "," +
                     (Origin < 3 ? Origins[Origin] : X(Origin)) + "," + Ipv6Address(D);
  // The gateway's 16 bytes end at 56, so this one check covers the prefix length as well. A node
  // without them is printed in the shorter form.
  if (N.Has(HEADER + 56)) {
    Text += "," + X(N.U8(HEADER + 39)) + "," + Ipv6Address(D + 40);
  }
  return Text + ")";
}

// Parity and stop bits are indexes into the two tables, and values beyond them are printed as
// numbers. 115200 baud, 8 data bits, parity 1 and stop bits 1 give "Uart(115200,8,N,1)".
std::string Uart(const NODE &N) {
  static const char *Parities = "DNEOMS";
  static const char *StopBits[] = {"D", "1", "1.5", "2"};
  UINT8 Parity = N.U8(offsetof(UART_DEVICE_PATH, Parity));
  UINT8 Stop = N.U8(offsetof(UART_DEVICE_PATH, StopBits));
  return "Uart(" + std::to_string(N.U64(offsetof(UART_DEVICE_PATH, BaudRate))) + "," +
         std::to_string(N.U8(offsetof(UART_DEVICE_PATH, DataBits))) + "," +
         (Parity < 6 ? std::string(1, Parities[Parity]) : X(Parity)) + "," + (Stop < 4 ? StopBits[Stop] : X(Stop)) +
         ")";
}

std::string Mac(const NODE &N) {
  UINT8 IfType = N.U8(offsetof(MAC_ADDR_DEVICE_PATH, IfType));
  // Ethernet and IEEE 802 use 6 of the 32 address bytes.
  size_t Bytes = IfType == 0 || IfType == 1 ? 6 : 32;
  // Both byte counts stay inside the node, because Messaging calls this only when the full
  // structure is present.
  return "MAC(" + HexRun(N.Node + offsetof(MAC_ADDR_DEVICE_PATH, MacAddress), Bytes) + "," + X(IfType) + ")";
}

std::string UsbWwid(const NODE &N) {
  std::u16string Serial;
  // The serial number fills the rest of the node behind the fixed fields. It ends at a NUL or at
  // the last whole unit, so a node without a terminator is read no further than its length.
  for (size_t Offset = sizeof(USB_WWID_DEVICE_PATH); Offset + 2 <= N.Length; Offset += 2) {
    char16_t Unit = N.U16(Offset);
    if (Unit == 0) break;
    Serial += Unit;
  }
  return "UsbWwid(" + X(N.U16(offsetof(USB_WWID_DEVICE_PATH, VendorId))) + "," +
         X(N.U16(offsetof(USB_WWID_DEVICE_PATH, ProductId))) + "," +
         X(N.U16(offsetof(USB_WWID_DEVICE_PATH, InterfaceNumber))) + ",\"" + Utf16ToUtf8(Serial) + "\")";
}

// Follows the pattern of Hardware: a subtype is named only if the node is long enough for the
// fields printed, and Generic takes the rest.
std::string Messaging(const NODE &N) {
  switch (N.SubType) {
    case MSG_ATAPI_DP:
      if (N.Has(sizeof(ATAPI_DEVICE_PATH)))
        return std::string("Ata(") + (N.U8(offsetof(ATAPI_DEVICE_PATH, PrimarySecondary)) ? "Secondary" : "Primary") +
               "," + (N.U8(offsetof(ATAPI_DEVICE_PATH, SlaveMaster)) ? "Slave" : "Master") + "," +
               X(N.U16(offsetof(ATAPI_DEVICE_PATH, Lun))) + ")";
      break;
    case MSG_SCSI_DP:
      if (N.Has(sizeof(SCSI_DEVICE_PATH)))
        return "Scsi(" + X(N.U16(offsetof(SCSI_DEVICE_PATH, Pun))) + "," + X(N.U16(offsetof(SCSI_DEVICE_PATH, Lun))) +
               ")";
      break;
    case MSG_USB_DP:
      if (N.Has(sizeof(USB_DEVICE_PATH)))
        return "USB(" + X(N.U8(offsetof(USB_DEVICE_PATH, ParentPortNumber))) + "," +
               X(N.U8(offsetof(USB_DEVICE_PATH, InterfaceNumber))) + ")";
      break;
    case MSG_VENDOR_DP:
      if (N.Has(sizeof(VENDOR_DEVICE_PATH))) return MessagingVendor(N);
      break;
    case MSG_MAC_ADDR_DP:
      if (N.Has(sizeof(MAC_ADDR_DEVICE_PATH))) return Mac(N);
      break;
    case MSG_IPv4_DP:
      // Two addresses, two ports, the protocol and the static flag make 4 + 4 + 2 + 2 + 2 + 1 = 15
      // bytes, the least that Ipv4 reads.
      if (N.Has(HEADER + 15)) return Ipv4(N);
      break;
    case MSG_IPv6_DP:
      // 39 bytes reach just past the address origin, the last field Ipv6 reads without a further
      // check.
      if (N.Has(HEADER + 39)) return Ipv6(N);
      break;
    case MSG_UART_DP:
      if (N.Has(sizeof(UART_DEVICE_PATH))) return Uart(N);
      break;
    case MSG_USB_CLASS_DP:
      if (N.Has(sizeof(USB_CLASS_DEVICE_PATH)))
        return "UsbClass(" + X(N.U16(offsetof(USB_CLASS_DEVICE_PATH, VendorId))) + "," +
               X(N.U16(offsetof(USB_CLASS_DEVICE_PATH, ProductId))) + "," +
               X(N.U8(offsetof(USB_CLASS_DEVICE_PATH, DeviceClass))) + "," +
               X(N.U8(offsetof(USB_CLASS_DEVICE_PATH, DeviceSubClass))) + "," +
               X(N.U8(offsetof(USB_CLASS_DEVICE_PATH, DeviceProtocol))) + ")";
      break;
    case MSG_USB_WWID_DP:
      if (N.Has(sizeof(USB_WWID_DEVICE_PATH))) return UsbWwid(N);
      break;
    case MSG_DEVICE_LOGICAL_UNIT_DP:
      if (N.Has(HEADER + 1)) return "Unit(" + X(N.U8(HEADER)) + ")";
      break;
    case MSG_SATA_DP:
      if (N.Has(sizeof(SATA_DEVICE_PATH)))
        return "Sata(" + X(N.U16(offsetof(SATA_DEVICE_PATH, HBAPortNumber))) + "," +
               X(N.U16(offsetof(SATA_DEVICE_PATH, PortMultiplierPortNumber))) + "," +
               X(N.U16(offsetof(SATA_DEVICE_PATH, Lun))) + ")";
      break;
    case 0x14:  // VLAN
      if (N.Has(HEADER + 2)) return "Vlan(" + std::to_string(N.U16(HEADER)) + ")";
      break;
    case MSG_NVME_NAMESPACE_DP:
      if (N.Has(sizeof(NVME_NAMESPACE_DEVICE_PATH))) {
        std::string Eui;
        // The identifier is printed byte by byte in its stored order, with dashes between, and not
        // as one 64-bit number.
        for (size_t Index = 0; Index < 8; Index++) {
          Eui += (Index ? "-" : "") + HexRun(N.Node + offsetof(NVME_NAMESPACE_DEVICE_PATH, NamespaceUuid) + Index, 1);
        }
        return "NVMe(" + X(N.U32(offsetof(NVME_NAMESPACE_DEVICE_PATH, NamespaceId))) + "," + Eui + ")";
      }
      break;
    case MSG_URI_DP: {
      // The URI has no terminator of its own; the node's length bounds it. A node with nothing
      // behind its header gives "Uri()".
      std::string Uri(reinterpret_cast<const char *>(N.Node + HEADER), N.Length - HEADER);
      return "Uri(" + Uri + ")";
    }
    case 0x1A:  // SD
      if (N.Has(HEADER + 1)) return "SD(" + X(N.U8(HEADER)) + ")";
      break;
    case 0x1D:  // eMMC
      if (N.Has(HEADER + 1)) return "eMMC(" + X(N.U8(HEADER)) + ")";
      break;
  }
  return Generic(N);
}

// Describes a partition by number, table format, signature, start and size. Media has checked the
// full structure, so the fields are read without further tests.
std::string HardDrive(const NODE &N) {
  UINT8 Format = N.U8(offsetof(HARDDRIVE_DEVICE_PATH, MBRType));
  UINT8 SignatureType = N.U8(offsetof(HARDDRIVE_DEVICE_PATH, SignatureType));
  size_t Signature = offsetof(HARDDRIVE_DEVICE_PATH, Signature);
  std::string Text = "HD(" + std::to_string(N.U32(offsetof(HARDDRIVE_DEVICE_PATH, PartitionNumber))) + ",";
  Text += Format == MBR_TYPE_PCAT ? "MBR" : Format == MBR_TYPE_EFI_PARTITION_TABLE_HEADER ? "GPT" : X(Format);
  Text += ",";
  // The signature field has 16 bytes, and its type decides how they are read: an MBR signature
  // uses the first 4 as a number, a GUID uses all 16. For an unknown type the type is printed,
  // then the raw bytes.
  if (SignatureType == SIGNATURE_TYPE_MBR) {
    Text += Hex(N.U32(Signature), 8);
  } else if (SignatureType == SIGNATURE_TYPE_GUID) {
    Text += GuidToString(N.Guid(Signature));
  } else if (SignatureType == NO_DISK_SIGNATURE) {
    Text += "0";
  } else {
    Text += X(SignatureType) + ":" + HexRun(N.Node + Signature, 16);
  }
  return Text + "," + X(N.U64(offsetof(HARDDRIVE_DEVICE_PATH, PartitionStart))) + "," +
         X(N.U64(offsetof(HARDDRIVE_DEVICE_PATH, PartitionSize))) + ")";
}

std::string Media(const NODE &N) {
  switch (N.SubType) {
    case MEDIA_HARDDRIVE_DP:
      if (N.Has(sizeof(HARDDRIVE_DEVICE_PATH))) return HardDrive(N);
      break;
    case MEDIA_CDROM_DP:
      if (N.Has(sizeof(CDROM_DEVICE_PATH)))
        return "CDROM(" + X(N.U32(offsetof(CDROM_DEVICE_PATH, BootEntry))) + "," +
               X(N.U64(offsetof(CDROM_DEVICE_PATH, PartitionStart))) + "," +
               X(N.U64(offsetof(CDROM_DEVICE_PATH, PartitionSize))) + ")";
      break;
    case MEDIA_VENDOR_DP:
      if (N.Has(sizeof(VENDOR_DEVICE_PATH))) return Vendor("VenMedia", N);
      break;
    case MEDIA_FILEPATH_DP:
      // A file path is printed bare, without a node name around it. The length is used as a limit,
      // so a name lacking its NUL ends with the node.
      return Utf16ToUtf8(ReadUtf16(N.Node + FILEPATH_DEVICE_PATH_HEADER_SIZE, N.Length - HEADER));
    case MEDIA_PROTOCOL_DP:
      if (N.Has(HEADER + 16)) return "Media(" + GuidToString(N.Guid(HEADER)) + ")";
      break;
    case MEDIA_PIWG_FW_FILE_DP:
      if (N.Has(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))) return "FvFile(" + GuidToString(N.Guid(HEADER)) + ")";
      break;
    case MEDIA_PIWG_FW_VOL_DP:
      if (N.Has(HEADER + 16)) return "Fv(" + GuidToString(N.Guid(HEADER)) + ")";
      break;
    case MEDIA_RELATIVE_OFFSET_RANGE_DP:
      // A reserved word, then the first and last byte.
      if (N.Has(HEADER + 20)) return "Offset(" + X(N.U64(HEADER + 4)) + "," + X(N.U64(HEADER + 12)) + ")";
      break;
  }
  return Generic(N);
}

std::string Bbs(const NODE &N) {
  // Only the fixed part before the string has to be there; AsciiField copes with a string that is
  // empty or has no NUL.
  if (N.SubType != BBS_BBS_DP || !N.Has(offsetof(BBS_BBS_DEVICE_PATH, String))) {
    return Generic(N);
  }
  static const char *Types[] = {nullptr, "Floppy", "HD", "CDROM", "PCMCIA", "USB", "Network"};
  UINT16 Type = N.U16(offsetof(BBS_BBS_DEVICE_PATH, DeviceType));
  size_t Offset = offsetof(BBS_BBS_DEVICE_PATH, String);
  std::string Description = AsciiField(N, Offset);
  // Types 1 to 6 have names. Entry 0 of the table is a null pointer that keeps the numbering
  // straight, and the range test keeps it from being used.
  return std::string("BBS(") + (Type >= 1 && Type <= 6 ? Types[Type] : X(Type)) + ",\"" + Description + "\"," +
         X(N.U16(offsetof(BBS_BBS_DEVICE_PATH, StatusFlag))) + ")";
}

}  // namespace

// Node[0] and Node[1] are read, and Generic subtracts the header size, without any check here. The
// caller must pass a Length of at least 4 that lies within its buffer, as DevicePathToText does.
std::string DevicePathNodeToText(const UINT8 *Node, size_t Length) {
  NODE N{Node[0], Node[1], Node, Length};
  switch (N.Type) {
    case HARDWARE_DEVICE_PATH: return Hardware(N);
    case ACPI_DEVICE_PATH: return Acpi(N);
    case MESSAGING_DEVICE_PATH: return Messaging(N);
    case MEDIA_DEVICE_PATH: return Media(N);
    case BBS_DEVICE_PATH: return Bbs(N);
  }
  return Generic(N);
}

// Commas separate the instances, as slashes separate the nodes within one.
std::string DEVICE_PATH_TEXT::Joined() const {
  std::string Text;
  for (size_t Index = 0; Index < Instances.size(); Index++) {
    Text += (Index ? "," : "") + Instances[Index];
  }
  return Text;
}

// Walks the nodes up to the end node, collecting one text per instance. If the path is malformed,
// Problem says where and why, and the text decoded up to that point is still returned.
DEVICE_PATH_TEXT DevicePathToText(const UINT8 *Bytes, size_t Size) {
  DEVICE_PATH_TEXT Result;
  std::string Current;
  size_t Offset = 0;
  for (;;) {
    // Offset never passes Size, since each node was checked to fit before it was stepped over, so
    // the difference cannot wrap. Running out exactly between two nodes means the end node is
    // missing; otherwise a header has been cut short.
    if (Size - Offset < HEADER) {
      Result.Problem = Offset == Size ? "no end node within the " + std::to_string(Size) + " bytes"
                                      : "node header at byte " + std::to_string(Offset) + " cut off after " +
                                            std::to_string(Size - Offset) + " bytes";
      break;
    }
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Offset);
    size_t Length = DevicePathNodeLength(Node);
    // A length below 4 is refused because it could not hold the header, and a length of 0 would
    // keep the loop at the same node for good. With 30 bytes and a node at 24, a claim of 12
    // fails, as only 6 are left.
    if (Length < HEADER || Length > Size - Offset) {
      Result.Problem = "node at byte " + std::to_string(Offset) + " (type " + Hex(DevicePathType(Node)) +
                       ", subtype " + Hex(DevicePathSubType(Node)) + ") claims " + std::to_string(Length) +
                       " bytes; expected 4 to " + std::to_string(Size - Offset);
      break;
    }
    if (IsDevicePathEnd(Node) || IsDevicePathEndInstance(Node)) {
      // Either kind of end node closes the current instance, even an empty one. An end-of-instance
      // node lets the walk go on with the next; the final one returns.
      Result.Instances.push_back(Current);
      Current.clear();
      if (IsDevicePathEnd(Node)) {
        // The length includes the end node. Bytes behind it are not looked at, and callers compare
        // lengths themselves if that matters to them.
        Result.Length = Offset + Length;
        if (Length != HEADER) {
          Result.Problem = "end node at byte " + std::to_string(Offset) + " is " + std::to_string(Length) +
                           " bytes long; expected 4";
        }
        return Result;
      }
    } else {
      // The slash goes in only when there is text before it, so an instance does not begin with
      // one.
      Current += (Current.empty() ? "" : "/") + DevicePathNodeToText(Bytes + Offset, Length);
    }
    Offset += Length;
  }
  // Reached only after a problem: the nodes of the unfinished instance are kept, so the reader
  // sees how far the path could be decoded.
  if (!Current.empty()) {
    Result.Instances.push_back(Current);
  }
  return Result;
}

}  // namespace bootvars

/** @file
  GUID and string conversions and the device path walk of the simulator.
**/
#include "sim/Common.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "platform/PiDxeServices.h"
#include "platform/protocols/LoadedImage.h"
#include "platform/protocols/Pcd.h"
#include "platform/protocols/SimpleFileSystem.h"
#include "platform/protocols/StatusCode.h"
#include "platform/protocols/Hii.h"

namespace sim {

namespace {

// Turns GUIDs, UTF-8/UTF-16 text and numbers into trace text and back, and measures, copies,
// builds and prints UEFI device paths. The GUID helpers share one process-wide table, filled with
// well-known names on first use and extended by NameGuid, so a name given once holds for every
// later trace. In the path namespace Size is the gatekeeper: FirstInstanceSize, Copy and Text call
// it first and then walk the nodes without bounds checks of their own. The node makers return raw
// bytes, which Build joins into a path that Size accepts.
std::map<EFI_GUID, std::string, GuidLess> &GuidNames() {
  static std::map<EFI_GUID, std::string, GuidLess> Names = {
      {gEfiGlobalVariableGuid, "EfiGlobalVariable"},
      {gEfiHobListGuid, "HobList"},
      {gEfiDxeServicesTableGuid, "DxeServicesTable"},
      {gEfiEventReadyToBootGuid, "EventReadyToBoot"},
      {gEfiDevicePathProtocolGuid, "DevicePath"},
      {gEfiLoadedImageProtocolGuid, "LoadedImage"},
      {gEfiLoadedImageDevicePathProtocolGuid, "LoadedImageDevicePath"},
      {gPcdProtocolGuid, "Edk2Pcd"},
      {gEfiPcdProtocolGuid, "PiPcd"},
      {gEfiSimpleFileSystemProtocolGuid, "SimpleFileSystem"},
      {gEfiSimpleTextInProtocolGuid, "SimpleTextIn"},
      {gEfiSimpleTextInputExProtocolGuid, "SimpleTextInputEx"},
      {gEfiSimpleTextOutProtocolGuid, "SimpleTextOut"},
      {gEfiStatusCodeRuntimeProtocolGuid, "StatusCodeRuntime"},
      {gEfiHiiDatabaseProtocolGuid, "HiiDatabase"},
      {gEfiHiiStringProtocolGuid, "HiiString"},
  };
  return Names;
}

// Length is two separate bytes, low byte first, because a node can start at any byte offset:
// {0x2C, 0x01} gives 0x012C = 300. The count includes the 4-byte node header.
uint16_t NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<uint16_t>(Node->Length[0] | (Node->Length[1] << 8));
}

}  // namespace

// Compares raw bytes, so on a little-endian machine the order is not the numeric one. The map only
// needs it to be consistent and to call two GUIDs equal exactly when all their bytes match.
bool GuidLess::operator()(const EFI_GUID &A, const EFI_GUID &B) const { return std::memcmp(&A, &B, sizeof A) < 0; }

std::string GuidText(const EFI_GUID &Guid) {
  auto Found = GuidNames().find(Guid);
  if (Found != GuidNames().end()) {
    return Found->second;
  }
  // The text form takes 32 digits, 4 dashes and the NUL, 37 bytes in all.
  char Text[40];
  std::snprintf(Text, sizeof Text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

// Replaces the name if the GUID already has one, the built-in names included.
void NameGuid(const EFI_GUID &Guid, std::string Name) { GuidNames()[Guid] = std::move(Name); }

std::string Utf8(std::u16string_view Text) {
  std::string Out;
  for (size_t Index = 0; Index < Text.size(); Index++) {
    uint32_t Code = Text[Index];
    // A high surrogate takes the next unit with it, and ++Index keeps the loop from visiting that
    // unit again. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which the last branch
    // writes as four bytes. A high surrogate that ends the text has no partner and goes through
    // the three-byte branch.
    if (Code >= 0xD800 && Code < 0xDC00 && Index + 1 < Text.size()) {
      Code = 0x10000 + ((Code - 0xD800) << 10) + (Text[++Index] - 0xDC00);
    }
    if (Code < 0x80) {
      Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
      // The lead byte carries the top bits and each following byte six more: 0xE9 becomes C3 A9.
      Out += static_cast<char>(0xC0 | (Code >> 6));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
      Out += static_cast<char>(0xE0 | (Code >> 12));
      Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
      Out += static_cast<char>(0xF0 | (Code >> 18));
      Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
      Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
  }
  return Out;
}

// ASCII and two-byte UTF-8 sequences are enough for test text.
std::u16string Utf16(std::string_view Text) {
  std::u16string Out;
  for (size_t Index = 0; Index < Text.size(); Index++) {
    uint8_t Byte = static_cast<uint8_t>(Text[Index]);
    // The lead byte's top bits tell the sequence length, and the index test keeps the reads inside
    // Text. C3 A9 gives (3 << 6) | 0x29 = 0xE9; E2 82 AC gives 0x20AC in the next branch. A byte
    // that fits neither form, or whose sequence is cut short by the end of the text, becomes a
    // unit of its own.
    if ((Byte & 0xE0) == 0xC0 && Index + 1 < Text.size()) {
      Out += static_cast<char16_t>(((Byte & 0x1F) << 6) | (Text[++Index] & 0x3F));
    } else if ((Byte & 0xF0) == 0xE0 && Index + 2 < Text.size()) {
      char16_t Code = static_cast<char16_t>(((Byte & 0x0F) << 12) | ((Text[Index + 1] & 0x3F) << 6) |
                                            (Text[Index + 2] & 0x3F));
      Index += 2;
      Out += Code;
    } else {
      Out += static_cast<char16_t>(Byte);
    }
  }
  return Out;
}

// The null test comes first because constructing a string from a null pointer is undefined.
std::u16string WideString(const CHAR16 *Text) { return Text == nullptr ? std::u16string() : std::u16string(Text); }

std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

namespace path {

std::optional<size_t> Size(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t Limit) {
  if (Path == nullptr) {
    return std::nullopt;
  }
  const uint8_t *Start = reinterpret_cast<const uint8_t *>(Path);
  size_t Offset = 0;
  // The header must fit within Limit before its length field may be read.
  while (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= Limit) {
    auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Start + Offset);
    size_t Length = NodeLength(Node);
    // A length below 4 would stall the walk or leave it inside the same header, so it ends the
    // walk as malformed; so does a node that reaches past Limit.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Offset + Length > Limit) {
      return std::nullopt;
    }
    Offset += Length;
    // Only the end of the entire path stops the walk; an end node that merely separates two
    // instances is stepped over. A PCI root (12), a PCI node (6) and the end node (4) give 22.
    if (Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Offset;
    }
  }
  return std::nullopt;
}

std::optional<size_t> FirstInstanceSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // This check is what lets the loop below run without a limit: it proves that an end node is
  // reached and that every length before it moves the walk forward.
  if (!Size(Path)) {
    return std::nullopt;
  }
  const uint8_t *Start = reinterpret_cast<const uint8_t *>(Path);
  size_t Offset = 0;
  for (;;) {
    auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Start + Offset);
    // Either kind of end node finishes the first instance. The 22-byte path of root, PCI node and
    // end gives 18, and a path that starts with an end node gives 0, which is not the same as
    // nullopt.
    if (Node->Type == END_DEVICE_PATH_TYPE) {
      return Offset;
    }
    Offset += NodeLength(Node);
  }
}

// Includes the end node. A null or malformed path gives an empty vector.
Bytes Copy(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  auto Length = Size(Path);
  if (!Length) {
    return {};
  }
  auto *Start = reinterpret_cast<const uint8_t *>(Path);
  return Bytes(Start, Start + *Length);
}

Bytes Build(const std::vector<Bytes> &Nodes) {
  Bytes Out;
  for (const Bytes &Node : Nodes) {
    size_t At = Out.size();
    Out.insert(Out.end(), Node.begin(), Node.end());
    // Overwrites whatever length the node maker left, low byte first. Each node must therefore
    // hold at least its 4 header bytes, and its size must fit in 16 bits.
    Out[At + 2] = static_cast<uint8_t>(Node.size());
    Out[At + 3] = static_cast<uint8_t>(Node.size() >> 8);
  }
  Bytes End = EndNode();
  Out.insert(Out.end(), End.begin(), End.end());
  return Out;
}

// The function number comes before the device number in the node, the reverse of the parameter
// order.
Bytes PciNode(uint8_t Device, uint8_t Function) { return {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, Function, Device}; }

Bytes AcpiNode(uint32_t Hid, uint32_t Uid) {
  Bytes Node = {ACPI_DEVICE_PATH, ACPI_DP, 12, 0};
  for (uint32_t Value : {Hid, Uid}) {
    // Both values are stored low byte first, which brings the node to 4 + 4 + 4 = 12 bytes. The
    // root bridge ID 0x0A0341D0 comes out as D0 41 03 0A.
    for (int Shift = 0; Shift < 32; Shift += 8) {
      Node.push_back(static_cast<uint8_t>(Value >> Shift));
    }
  }
  return Node;
}

// PNP0A03, the PCI root bridge, as the firmware encodes EISA IDs.
Bytes PciRoot(uint32_t Uid) { return AcpiNode(0x0A0341D0, Uid); }

Bytes FileNode(std::u16string_view Name) {
  // The length stays 0 here and is filled in by Build, so the node cannot be walked on its own.
  // The name "A" makes 4 + 2 + 2 = 8 bytes with its terminating NUL.
  Bytes Node = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 0, 0};
  for (char16_t Char : Name) {
    Node.push_back(static_cast<uint8_t>(Char));
    Node.push_back(static_cast<uint8_t>(Char >> 8));
  }
  Node.push_back(0);
  Node.push_back(0);
  return Node;
}

Bytes EndNode() { return {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0}; }

// Nodes as "type/subtype:hex bytes" for failure messages.
std::string Text(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  auto Length = Size(Path);
  if (!Length) {
    return "<malformed path>";
  }
  const uint8_t *Start = reinterpret_cast<const uint8_t *>(Path);
  std::string Out;
  // The end node is printed too, and having no bytes after its header it gets no colon.
  // PciNode(0x1F, 2) followed by the end node reads "01/01:021F/7F/FF".
  for (size_t Offset = 0; Offset < *Length;) {
    auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Start + Offset);
    char Head[16];
    std::snprintf(Head, sizeof Head, "%s%02X/%02X", Out.empty() ? "" : "/", Node->Type, Node->SubType);
    Out += Head;
    for (size_t Index = 4; Index < NodeLength(Node); Index++) {
      char Byte[4];
      std::snprintf(Byte, sizeof Byte, "%s%02X", Index == 4 ? ":" : "", Start[Offset + Index]);
      Out += Byte;
    }
    Offset += NodeLength(Node);
  }
  return Out;
}

}  // namespace path

}  // namespace sim

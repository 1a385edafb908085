/** @file
  The text form of device paths, as firmware shells and boot managers print
  them: "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,...)/\EFI\BOOT\BOOTX64.EFI",
  instances separated by ",". A node this command has no name for, or one
  too short for its fields, is shown as Path(type,subtype,bytes). The path
  comes from a variable, so the walk never reads past the bytes given and
  says where a malformed path stops making sense.
**/
#pragma once

#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace bootvars {

struct DEVICE_PATH_TEXT {
  std::vector<std::string> Instances;  // each instance's nodes joined by "/"
  std::string Problem;                 // empty for a well-formed path
  size_t Length = 0;                   // bytes up to the end node, included
  std::string Joined() const;          // the instances joined by ","
};

// Text of the device path in Size bytes at Bytes (up to its end node).
DEVICE_PATH_TEXT DevicePathToText(const UINT8 *Bytes, size_t Size);

// Text of one node whose header and Length bytes lie within the buffer.
std::string DevicePathNodeToText(const UINT8 *Node, size_t Length);

}  // namespace bootvars

/** @file
  The legacy boot option of one BBS table entry: its description, a BBS
  node followed by the UEFI path of the same device, and its BBS index as
  optional data.

  The device's path comes from the first rule that applies:
    - entries 0-16 with IBV1 bit 4 set: the SATA disk at HBA port IBV1 (bit
      4 cleared) and port-multiplier port IBV2;
    - entries 0-16 of class 01/08: the NVMe namespace IBV2;
    - otherwise the PCI controller at the entry's location, followed for
      entries 17-20 by USB(0xFF,0xFF), and for embedded network devices at
      21-28 by an all-zero IPv4 node.
**/
#pragma once

#include "bootmodel/BootEntry.h"
#include "platform/protocols/LegacyBios.h"

// IBV1 bit 4 marks a SATA device; the other bits are its HBA port.
constexpr UINT32 BBS_IBV1_SATA = 0x10;

// Fills Record (zeroed first) with the option of Entry at table index
// Index: number unassigned, boot kind, active, the entry's description,
// the path above, 2 bytes of optional data (the index, little-endian), and
// the device class removable for a CD-ROM, fixed otherwise.
// EFI_INVALID_PARAMETER: a null argument or no device path for the entry
// (Record is not touched); EFI_OUT_OF_RESOURCES: no memory for the copies.
EFI_STATUS BuildBbsBootOption(BOOT_ENTRY *Record, const BBS_TABLE *Entry, UINT16 Index);

/** @file
  Finding the UEFI device of a BBS table entry: the PCI controller at the
  entry's location, the SATA disk behind an AHCI controller by HBA port and
  port-multiplier port, or the NVMe namespace by its ID. The paths returned
  are the handles' own device paths, not copies.
**/
#pragma once

#include "platform/Uefi.h"
#include "platform/protocols/PciIo.h"

// AHCI and NVMe Disk Info interfaces select the disks.
EFI_DEVICE_PATH_PROTOCOL *FindPciDevicePath(UINT32 Bus, UINT32 Device, UINT32 Function);
EFI_DEVICE_PATH_PROTOCOL *FindSataDiskPath(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 HbaPort,
                                           UINT32 PortMultiplierPort);
EFI_DEVICE_PATH_PROTOCOL *FindNvmeDiskPath(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 NamespaceId);

// TRUE when the PCI I/O handle that Path reaches is the function at Bus,
// Device and Function (the segment is not compared). FALSE for a null path
// or any failure.
BOOLEAN DevicePathAtPciLocation(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT32 Bus, UINT32 Device, UINT32 Function);

// The first SATA (3/18) or NVMe namespace (3/23) node of Path before its
// end, in *Node when given; FALSE when there is none or Path is malformed.
BOOLEAN FindSataNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const SATA_DEVICE_PATH **Node);
BOOLEAN FindNvmeNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const NVME_NAMESPACE_DEVICE_PATH **Node);

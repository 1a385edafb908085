/** @file
  Whether a CD drive of the BBS table holds a bootable El Torito disc: the
  drive's Block I/O is found from the entry's PCI location (and its SATA
  port, or a USB node for the USB CD drive), block 17 must be the El Torito
  boot record volume descriptor, and the boot catalog it points at must
  open with a validation entry whose initial entry is bootable.

    block 17   bytes 1-5 "CD001", 7-29 "EL TORITO SPECIFICATION",
               71-74 UINT32 block number of the boot catalog
    catalog    byte 0 0x01, bytes 30-31 0x55 0xAA, byte 32 0x88

  The disc is outside input: every block is read whole into a buffer of the
  medium's block size, and a catalog number past the medium's end is not
  read.
**/
#pragma once

#include "platform/Uefi.h"
#include "platform/protocols/BlockIo.h"
#include "platform/protocols/LegacyBios.h"

// The Block I/O of the entry's drive, or null. A handle belongs to the
// entry when its path has a PCI node with the entry's device and function
// (the bus is not compared) followed, at that node or later, by a USB node
// (Usb TRUE only) or by a SATA node whose HBA port is IBV1 without bit 4
// (the entry's IBV1 must have bit 4 set). With Usb TRUE the drive must
// answer INQUIRY (through Disk Info of the USB interface) as a CD/DVD or
// optical memory device; with Usb FALSE its medium must be removable.
EFI_BLOCK_IO_PROTOCOL *FindBbsBlockIo(const BBS_TABLE *Entry, BOOLEAN Usb);

// TRUE, with the boot catalog's block number in *CatalogLba, when block 17
// is an El Torito boot record. A read reporting a media change is tried
// once more with the new medium's ID.
BOOLEAN ReadElToritoCatalogLba(EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT32 *CatalogLba);

// TRUE when the entry's drive holds a removable disc with an El Torito boot
// catalog whose initial entry is bootable.
BOOLEAN IsElToritoBootable(const BBS_TABLE *Entry, BOOLEAN Usb);

/** @file
  CD/DVD media and drives: disc images in 2048-byte blocks carrying an
  ISO 9660 boot record volume descriptor of the El Torito extension and its
  boot catalog, and a USB CD drive as the USB stack publishes it (Block I/O
  on the USB device's handle, Disk Info of the USB interface with the
  drive's INQUIRY answer).
**/
#pragma once

#include <memory>
#include <string>

#include "sim/Common.h"
#include "sim/devices/BlockDevice.h"
#include "sim/Machine.h"

namespace sim {

constexpr UINT32 CD_BLOCK_SIZE = 2048;

struct ElToritoDisc {
  UINT32 Blocks = 32;
  UINT32 CatalogLba = 20;
  // Byte 32 of the catalog: 0x88 bootable initial entry, 0x00 not bootable.
  UINT8 BootIndicator = 0x88;
  bool KeyBytes = true;          // 0x55 0xAA at bytes 30 and 31
  bool BootRecord = true;        // "CD001" and "EL TORITO SPECIFICATION" in block 17
};

// The disc's bytes: block 17 the boot record volume descriptor pointing at
// the catalog, the catalog's validation entry (checksummed) and initial
// entry.
Bytes ElToritoImage(const ElToritoDisc &Disc = {});
// A removable medium of 2048-byte blocks holding Image.
std::shared_ptr<Medium> CdMedium(Bytes Image);

// A CD drive on a USB port: PciRoot(0)/Pci(0x14,0)/USB(Port,0) with Block
// I/O over Disc and Disk Info of the USB interface whose INQUIRY answer
// begins with PeripheralType (5: CD/DVD).
class UsbCdDrive : public Device {
 public:
  UsbCdDrive(std::string Name, UINT8 Port, std::shared_ptr<Medium> Disc, UINT8 PeripheralType = 5);
  void Install(Machine &M) override;
  Bytes DevicePath() const;
  const std::shared_ptr<Medium> &Disc() const { return Disc_; }

 private:
  std::string Name_;
  UINT8 Port_;
  std::shared_ptr<Medium> Disc_;
  UINT8 PeripheralType_;
};

}  // namespace sim

/** @file
  The Disk Info protocol of a storage device, as its controller's driver
  publishes it: the bus kind (IDE, AHCI, SCSI, NVMe, USB) and the device's
  raw IDENTIFY and INQUIRY answers. Identify and Inquiry copy the answer
  when the caller's buffer holds it and report its size; a device without
  that answer gives NOT_FOUND, a failing device Status.
**/
#pragma once

#include <string_view>

#include "platform/protocols/DiskInfo.h"
#include "sim/Machine.h"

namespace sim {

struct DiskInfoData {
  EFI_GUID Interface = gEfiDiskInfoAhciInterfaceGuid;
  Bytes Identify;  // empty: no IDENTIFY answer
  Bytes Inquiry;   // empty: no INQUIRY answer
  EFI_STATUS Status = EFI_SUCCESS;  // what a failing device answers instead
};

// Installs Disk Info with Data on Handle for this boot.
VOID InstallDiskInfo(Machine &M, EFI_HANDLE Handle, DiskInfoData Data);

// 512 bytes of IDENTIFY DEVICE data with Model (space-padded to 40
// characters, longer cut) in words 27 to 46, each word's first character in
// its high byte as ATA stores it.
Bytes AtaIdentifyData(std::string_view Model);
// 36 bytes of standard INQUIRY data with the vendor (8) and product (16)
// identification fields space-padded; Raw variants take the field bytes
// as given (a zero inside, say).
Bytes ScsiInquiryData(std::string_view Vendor, std::string_view Product);
Bytes ScsiInquiryDataRaw(const Bytes &Vendor8, const Bytes &Product16);

}  // namespace sim

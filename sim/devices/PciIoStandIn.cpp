/** @file
  A PCI function with a location.
**/
#include "PciIoStandIn.h"

#include <string>

namespace sim {

// Publishes a PCI I/O protocol with only GetLocation filled in. The table is a member set up once,
// so each Install offers the same one and the object must outlive its use.
PciIoStandIn::PciIoStandIn(UINTN SegmentNumber, UINTN BusNumber, UINTN Device, UINTN FunctionNumber)
    : Segment(SegmentNumber), Bus(BusNumber), DeviceNumber(Device), Function(FunctionNumber) {
  Table_.Owner = this;
  Table_.Protocol.GetLocation = GetLocation;
}

void PciIoStandIn::Install(Machine &M) {
  Handle = M.InstallProtocol(nullptr, gEfiPciIoProtocolGuid, &Table_);
}

EFI_STATUS EFIAPI PciIoStandIn::GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                           UINTN *Function) {
  // The cast relies on Protocol being the first member of TABLE.
  PciIoStandIn &Self = *reinterpret_cast<TABLE *>(This)->Owner;
  Machine::Current().Record("PciIo.GetLocation");
  if (EFI_ERROR(Self.LocationStatus)) {
    return Self.LocationStatus;
  }
  *Segment = Self.Segment;
  *Bus = Self.Bus;
  *Device = Self.DeviceNumber;
  *Function = Self.Function;
  return EFI_SUCCESS;
}

}  // namespace sim

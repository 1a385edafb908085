/** @file
  A PCI function as its bus driver publishes it, reduced to what callers
  of GetLocation need: a handle with a PCI I/O protocol at a given segment,
  bus, device and function. The other members are absent (null).
**/
#pragma once

#include "platform/protocols/PciIo.h"
#include "sim/Machine.h"

namespace sim {

class PciIoStandIn : public Device {
 public:
  PciIoStandIn(UINTN Segment, UINTN Bus, UINTN DeviceNumber, UINTN Function);
  void Install(Machine &M) override;

  UINTN Segment, Bus, DeviceNumber, Function;
  EFI_STATUS LocationStatus = EFI_SUCCESS;
  // The handle of the current boot.
  EFI_HANDLE Handle = nullptr;

 private:
  struct TABLE {
    EFI_PCI_IO_PROTOCOL Protocol;
    PciIoStandIn *Owner;
  };
  static EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                       UINTN *Function);

  TABLE Table_{};
};

}  // namespace sim

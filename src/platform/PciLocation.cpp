/** @file
  The location of the PCI function on a handle.
**/
#include "PciLocation.h"

BOOLEAN GetPciFunctionLocation(EFI_HANDLE Handle, PCI_FUNCTION_LOCATION *Location) {
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  if (EFI_ERROR(HandleProtocol(Handle, &PciIo))) {
    return FALSE;
  }
  UINTN Segment = 0;
  return !EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Location->Bus, &Location->Device, &Location->Function));
}

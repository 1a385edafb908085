/** @file
  Where a PCI function sits: the bus, device and function of the PCI I/O
  protocol on a controller's handle.
**/
#pragma once

#include "ProtocolLookup.h"

struct PCI_FUNCTION_LOCATION {
  UINTN Bus;
  UINTN Device;
  UINTN Function;
};

// The location of the PCI function on Handle; FALSE when Handle has no PCI
// I/O protocol or the protocol cannot tell (then *Location is not read).
BOOLEAN GetPciFunctionLocation(EFI_HANDLE Handle, PCI_FUNCTION_LOCATION *Location);

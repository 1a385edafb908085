/** @file
  Connecting every USB host controller of the machine, so that USB
  keyboards work before an encrypted disk asks for its key.
**/
#pragma once

#include "platform/Uefi.h"

// Base class and subclass of a USB host controller.
constexpr UINT8 PCI_CLASS_SERIAL_BUS = 0x0C;
constexpr UINT8 PCI_SUBCLASS_USB = 0x03;
// Programming interface, subclass and base class, from this offset.
constexpr UINT32 PCI_CLASS_CODE_OFFSET = 0x09;

// Connects each PCI function whose class is USB host controller,
// recursively. Returns the status of the last step performed (locate, open,
// read or connect).
EFI_STATUS ConnectUsbHostControllers();

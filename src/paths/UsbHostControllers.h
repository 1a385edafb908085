/** @file
  Connecting the USB host controllers of the machine: all of them, so that
  USB keyboards work before an encrypted disk asks for its key, or each
  with the remaining path of one USB device.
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

// Connects each PCI function whose class is USB host controller with
// RemainingPath (null: every child) and Recursive. *Connected tells
// whether one connection succeeded. Returns the status of the last step
// performed, as ConnectUsbHostControllers.
EFI_STATUS ConnectUsbHostControllersWith(EFI_DEVICE_PATH_PROTOCOL *RemainingPath, BOOLEAN Recursive,
                                         BOOLEAN *Connected);

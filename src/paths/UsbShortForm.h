/** @file
  Short-form USB paths: a USB class node or a USB WWID node that names a
  device by what it is (class, vendor, product, serial number) instead of by
  the port it sits on.
**/
#pragma once

#include "platform/Uefi.h"
#include "platform/protocols/UsbIo.h"

// The USB I/O handles whose device path begins with the PrefixLength bytes
// of Path before its USB class or WWID node, and that the node describes.
// Returns a pool array (null when none) and its length in *Count.
EFI_HANDLE *FindUsbShortFormHandles(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PrefixLength, UINTN *Count);

// TRUE when Node is a USB class node (3/15) matching the device's IDs and
// class; 0xFFFF and 0xFF in the node match anything.
BOOLEAN MatchUsbClassNode(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_DEVICE_PATH_PROTOCOL *Node);

// TRUE when Node is a USB WWID node (3/16) matching the device's IDs and
// interface number, and the device's serial number string in one of its
// languages ends with the node's serial number.
BOOLEAN MatchUsbWwidNode(EFI_USB_IO_PROTOCOL *UsbIo, const EFI_DEVICE_PATH_PROTOCOL *Node);

// Connects every USB host controller with Path (which begins with a USB class
// or WWID node) as the remaining path, so that only the device it names is
// started. SUCCESS when one connection succeeded, NOT_FOUND when none did,
// INVALID_PARAMETER when Path begins with another node.
EFI_STATUS ConnectUsbShortForm(EFI_DEVICE_PATH_PROTOCOL *Path);

// TRUE when Node is a USB class or WWID node.
BOOLEAN IsUsbShortFormNode(const EFI_DEVICE_PATH_PROTOCOL *Node);

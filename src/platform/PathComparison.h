/** @file
  Comparisons of two device paths: equality, a device's path against an
  option's path, node containment in any order.
**/
#pragma once

#include "platform/Uefi.h"

// TRUE when the PCI nodes of the device's path A occur in the option's path
// B in the same order with the same device and function numbers, and every
// node of A occurs in B.
BOOLEAN PathMatchesDevice(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);
// TRUE when each node of A can be paired with a distinct, byte-equal node of
// B, in any order.
BOOLEAN PathNodesContainedIn(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);

// TRUE when both paths are well formed, of equal size and equal bytes.
BOOLEAN DevicePathsEqual(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);

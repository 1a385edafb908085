/** @file
  Comparisons of two device paths: equality, a byte prefix, a device's path
  against an option's path, node containment in any order.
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

// TRUE when Path holds at least Length bytes (its end node counted; a
// malformed path holds none) and its first Length bytes are those of
// Prefix, which the caller guarantees to hold Length bytes. Nothing beyond
// Path's own bytes is read. A Length of 0 holds for every non-null Path.
BOOLEAN PathHasPrefix(const EFI_DEVICE_PATH_PROTOCOL *Path, const VOID *Prefix, UINTN Length);

// TRUE when Path begins with the whole of the well-formed path Prefix, its
// end node included (PathHasPrefix over Prefix's size); FALSE for a null
// or malformed Prefix.
BOOLEAN PathBeginsWithPath(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Prefix);

/** @file
  Instance operations on multi-instance device paths: the hard-drive node
  match, removal of an instance and the membership test.
**/
#pragma once

#include "platform/Uefi.h"

// TRUE when A holds a hard-drive node and its first one names the same
// partition as B's first node: same partition format, same signature type
// and the same signature (4 bytes for an MBR disk, 16 for a GUID).
BOOLEAN MatchHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);

// A new multi-instance path holding the instances of Multi that differ from
// Single over the shorter of the two lengths (null when none is left); Multi
// itself when either argument is null.
EFI_DEVICE_PATH_PROTOCOL *RemovePathInstance(EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single);

// TRUE when an instance of Multi equals Single byte for byte, end included.
BOOLEAN PathHasInstance(EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single);

/** @file
  The Load File protocol: a device (a network adapter, typically) that hands
  out a boot image for a file path.
**/
#pragma once

#include "../ProtocolLookup.h"

struct EFI_LOAD_FILE_PROTOCOL;

// Buffer null (or *BufferSize too small): EFI_BUFFER_TOO_SMALL with the size
// needed in *BufferSize.
typedef EFI_STATUS(EFIAPI *EFI_LOAD_FILE)(EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                         BOOLEAN BootPolicy, UINTN *BufferSize, VOID *Buffer);

struct EFI_LOAD_FILE_PROTOCOL {
  EFI_LOAD_FILE LoadFile;
};

inline constexpr EFI_GUID gEfiLoadFileProtocolGuid = {
    0x56EC3091, 0x954C, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

BIND_PROTOCOL_GUID(EFI_LOAD_FILE_PROTOCOL, gEfiLoadFileProtocolGuid);

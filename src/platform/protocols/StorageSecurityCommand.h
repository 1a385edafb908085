/** @file
  The Storage Security Command protocol: security protocol commands (TCG,
  IEEE 1667) sent to a drive and their responses received, over the drive's
  own transport (ATA TRUSTED SEND/RECEIVE, SCSI SECURITY PROTOCOL IN/OUT,
  NVMe Security Send/Receive).
**/
#pragma once

#include "../ProtocolLookup.h"

struct EFI_STORAGE_SECURITY_COMMAND_PROTOCOL;

// Timeout in 100 ns units (0: wait for ever). *PayloadTransferSize is the
// number of bytes the drive actually returned.
typedef EFI_STATUS(EFIAPI *EFI_STORAGE_SECURITY_RECEIVE_DATA)(EFI_STORAGE_SECURITY_COMMAND_PROTOCOL *This,
                                                             UINT32 MediaId, UINT64 Timeout,
                                                             UINT8 SecurityProtocolId,
                                                             UINT16 SecurityProtocolSpecificData,
                                                             UINTN PayloadBufferSize, VOID *PayloadBuffer,
                                                             UINTN *PayloadTransferSize);
typedef EFI_STATUS(EFIAPI *EFI_STORAGE_SECURITY_SEND_DATA)(EFI_STORAGE_SECURITY_COMMAND_PROTOCOL *This,
                                                          UINT32 MediaId, UINT64 Timeout,
                                                          UINT8 SecurityProtocolId,
                                                          UINT16 SecurityProtocolSpecificData,
                                                          UINTN PayloadBufferSize, VOID *PayloadBuffer);

struct EFI_STORAGE_SECURITY_COMMAND_PROTOCOL {
  EFI_STORAGE_SECURITY_RECEIVE_DATA ReceiveData;  // 0
  EFI_STORAGE_SECURITY_SEND_DATA SendData;        // 1
};

// C88B0B6D-0DFC-49A7-9CB4-49074B4C3A78
inline constexpr EFI_GUID gEfiStorageSecurityCommandProtocolGuid = {
    0xC88B0B6D, 0x0DFC, 0x49A7, {0x9C, 0xB4, 0x49, 0x07, 0x4B, 0x4C, 0x3A, 0x78}};

BIND_PROTOCOL_GUID(EFI_STORAGE_SECURITY_COMMAND_PROTOCOL, gEfiStorageSecurityCommandProtocolGuid);

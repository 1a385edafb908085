/** @file
  TCG discovery of the drives and the cold reset for a locked one.
**/
#include "recovery/LockedDriveReset.h"

#include "core/DriverGuids.h"
#include "core/PlatformPcd.h"
#include "platform/protocols/StorageSecurityCommand.h"
#include "recovery/RecoveryVariables.h"

// About 1.68 s in 100 ns units.
constexpr UINT64 TCG_DISCOVERY_TIMEOUT = 0x1000000;
constexpr UINT8 TCG_SECURITY_PROTOCOL_1 = 1;
// ComID 0x0001 (Level 0 Discovery) as the command block carries it: its two
// bytes swapped.
constexpr UINT16 TCG_LEVEL0_DISCOVERY_COMID = 0x0100;
constexpr UINTN TCG_DESCRIPTOR_VERSION_BYTE = 66;
constexpr UINTN TCG_LOCKING_FEATURE_BYTE = 68;
constexpr UINT8 TCG_LOCKING_SUPPORTED_AND_ENABLED = 0x03;

BOOLEAN IsLockingEnabledResponse(const UINT8 *Response, UINTN Size) {
  if (Response == nullptr || Size < TCG_DISCOVERY_MIN_RESPONSE) {
    return FALSE;
  }
  return (Response[TCG_DESCRIPTOR_VERSION_BYTE] >> 4) == 1 &&
         (Response[TCG_LOCKING_FEATURE_BYTE] & TCG_LOCKING_SUPPORTED_AND_ENABLED) ==
             TCG_LOCKING_SUPPORTED_AND_ENABLED;
}

// Sends the discovery to Handle's drive. FALSE when it could not be asked
// (the verdict is then left as it was); *Locked is its answer.
static BOOLEAN AskDrive(EFI_HANDLE Handle, UINT8 *Buffer, BOOLEAN *Locked) {
  EFI_STORAGE_SECURITY_COMMAND_PROTOCOL *Security = nullptr;
  if (EFI_ERROR(HandleProtocol(Handle, &Security))) {
    return FALSE;
  }
  ZeroMem(Buffer, TCG_DISCOVERY_BUFFER_SIZE);
  UINTN Received = 0;
  if (EFI_ERROR(Security->ReceiveData(Security, 0, TCG_DISCOVERY_TIMEOUT, TCG_SECURITY_PROTOCOL_1,
                                      TCG_LEVEL0_DISCOVERY_COMID, TCG_DISCOVERY_BUFFER_SIZE, Buffer, &Received))) {
    return FALSE;
  }
  // A drive claiming more than the buffer holds returned at most the buffer.
  *Locked = IsLockingEnabledResponse(Buffer, Received < TCG_DISCOVERY_BUFFER_SIZE ? Received : TCG_DISCOVERY_BUFFER_SIZE);
  return TRUE;
}

static BOOLEAN IsLockedDrivePresent() {
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiStorageSecurityCommandProtocolGuid, nullptr, &Count,
                                        Handles.Out()))) {
    return FALSE;
  }
  // Kept in pool: the target build has no stack probes.
  PoolPtr<UINT8> Buffer(static_cast<UINT8 *>(AllocatePool(TCG_DISCOVERY_BUFFER_SIZE)));
  if (!Buffer) {
    return FALSE;
  }
  BOOLEAN Verdict = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    BOOLEAN Locked = FALSE;
    if (AskDrive(Handles[Index], Buffer.Get(), &Locked)) {
      Verdict = Locked;
    }
  }
  return Verdict;
}

// A Size of 0 deletes the marker; 1 writes it. Returns the write's status.
static EFI_STATUS WriteColdResetMarker(UINTN Size) {
  UINT8 Marker = 0;
  return gRT->SetVariable(F11_COLD_RESET_NAME, &gPlatformVendorGuid, F11_COLD_RESET_ATTRIBUTES, Size,
                          Size != 0 ? &Marker : nullptr);
}

VOID ColdResetForLockedDrive() {
  if (!IsLockedDrivePresent()) {
    return;
  }
  if (IsColdResetMarkerPresent()) {
    WriteColdResetMarker(0);
    return;
  }
  // The platform setting that shows the missing-application dialog also
  // keeps this reset away.
  if (PcdGetBoolToken(PCD_TOKEN_PBA_NOT_FOUND_DIALOG)) {
    return;
  }
  // No reset without its marker: the boot after it would find none and
  // reset again, at every recovery request for as long as the store
  // refuses the marker. Without it the recovery boot goes on unreset, as
  // with the platform setting.
  if (EFI_ERROR(WriteColdResetMarker(sizeof(UINT8)))) {
    return;
  }
  ResetPlatform(EfiResetCold);
}

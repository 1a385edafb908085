/** @file
  Finding the GPT volume that holds a recovery boot manager.
**/
#include "recovery/RecoveryVolume.h"

#include "images/FileAccess.h"
#include "platform/PathNodes.h"
#include "recovery/RecoveryVariables.h"

// Chooses the GPT recovery target by handing FindFirstVolume a test that checks the device path
// first and then tries to open a boot manager file from the volume's root. The match is passed on
// only through the handle variable, which RecoveryBoot reads back.
BOOLEAN IsGptPartitionHandle(EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    return FALSE;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (EFI_ERROR(HandleProtocol(Handle, &Path)) || Path == nullptr) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Node = FindPathNode(Path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  // The length check comes before the cast below, so a truncated node is never read past its end
  // for SignatureType.
  if (Node == nullptr || DevicePathNodeLength(Node) < sizeof(HARDDRIVE_DEVICE_PATH)) {
    return FALSE;
  }
  return reinterpret_cast<const HARDDRIVE_DEVICE_PATH *>(Node)->SignatureType == SIGNATURE_TYPE_GUID;
}

// TRUE when Root holds either boot manager (the operating system's first).
static BOOLEAN HoldsRecoveryBootManager(EFI_FILE_PROTOCOL *Root) {
  FILE_OWNER File;
  if (!EFI_ERROR(OpenForReading(Root, OS_BOOT_MANAGER_PATH, &File))) {
    return TRUE;
  }
  return !EFI_ERROR(OpenForReading(Root, SYSTEM_RECOVERY_LOADER_PATH, &File));
}

static BOOLEAN IsRecoveryVolume(EFI_HANDLE Handle, const VOID *) {
  // Checked first, so a volume that is not a GPT partition is rejected without being opened.
  if (!IsGptPartitionHandle(Handle)) {
    return FALSE;
  }
  FILE_OWNER Root;
  return !EFI_ERROR(OpenVolumeOfHandle(Handle, &Root)) && Root && HoldsRecoveryBootManager(Root.Get());
}

BOOLEAN FindGptRecoveryVolume() {
  EFI_HANDLE Volume = FindFirstVolume(IsRecoveryVolume, nullptr);
  if (Volume == nullptr) {
    return FALSE;
  }
  // A failed write counts as not found, which sends FindRecoveryTarget on to the MBR search.
  return !EFI_ERROR(WriteRecoveryHandleVariable(GPT_RECOVERY_HANDLE_NAME, Volume));
}

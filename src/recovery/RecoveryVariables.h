/** @file
  The variables the recovery boot keeps under the platform's vendor GUID:
  the two handle variables that say where the recovery target is, the
  marker left across the cold reset for a locked drive, and the request
  byte the legacy BIOS reads.
**/
#pragma once

#include "platform/Uefi.h"

constexpr const CHAR16 *GPT_RECOVERY_HANDLE_NAME = u"Gpt_OS_Recovery_Handle";
constexpr const CHAR16 *MBR_RECOVERY_HANDLE_NAME = u"Mbr_OS_Recovery_Handle";
constexpr const CHAR16 *F11_COLD_RESET_NAME = u"F11ColdReset";
constexpr const CHAR16 *F11_REQUEST_NAME = u"F11RequestVar";

// The handle variables live for this boot only.
constexpr UINT32 RECOVERY_HANDLE_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS;
// The cold-reset marker must outlive the reset.
constexpr UINT32 F11_COLD_RESET_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 F11_REQUEST_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Stores Handle's value (8 bytes) in the handle variable Name; returns the
// write's status (a target counts as found only once it is recorded).
EFI_STATUS WriteRecoveryHandleVariable(const CHAR16 *Name, EFI_HANDLE Handle);

// The handle value stored in Name, or 0 for a null name or a variable that
// cannot be read as 8 bytes. The value is only a number: whoever uses it
// hands it to boot services, which refuse a handle they do not know.
UINT64 GetRecoveryHandleVariable(const CHAR16 *Name);

// TRUE when the cold-reset marker can be read.
BOOLEAN IsColdResetMarkerPresent();

/** @file
  The pre-boot authentication error dialogs: their lines come from the
  driver's pre-boot authentication string list in the platform language
  (English where a language has no string), and Enter alone ends them.
**/
#pragma once

#include "platform/Uefi.h"

// At most four lines; the line array has room for a null after them.
constexpr UINTN PREBOOT_DIALOG_MAX_LINES = 4;

// The dialog for a result of 0xFF0F (error reported) or EFI_NOT_FOUND (the
// application cannot be found). Nothing is shown without the dialog
// protocol or the memory for its lines.
VOID ShowPreBootAuthError(EFI_STATUS Status);

// Appends a pool copy of string Id of the list HiiHandle, in the platform
// language, at Lines[*Count] and counts it.
// EFI_INVALID_PARAMETER: null Lines or Count; EFI_OUT_OF_RESOURCES: four
// lines already held; EFI_NOT_FOUND: the string could not be fetched
// (nothing appended).
EFI_STATUS AppendHiiString(CHAR16 **Lines, UINTN *Count, EFI_HII_HANDLE HiiHandle, UINT16 Id);

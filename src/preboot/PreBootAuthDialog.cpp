/** @file
  The pre-boot authentication error dialogs.
**/
#include "preboot/PreBootAuthDialog.h"

#include "bootsteps/BootPeerProtocols.h"
#include "preboot/PreBootAuthProtocols.h"
#include "preboot/PreBootAuthStrings.h"
#include "strings/HiiStrings.h"

// The lines of each dialog, by string ID; 0 ends a list.
static const EFI_STRING_ID ErrorReportedLines[] = {STR_PBA_ERROR_REPORTED, STR_PBA_CONTACT_SUPPORT, STR_PBA_BLANK,
                                                  STR_PBA_PRESS_ENTER, 0};
static const EFI_STRING_ID NotFoundLines[] = {STR_PBA_NOT_FOUND, STR_PBA_BLANK, STR_PBA_PRESS_ENTER, 0};

EFI_STATUS AppendHiiString(CHAR16 **Lines, UINTN *Count, EFI_HII_HANDLE HiiHandle, UINT16 Id) {
  if (Lines == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count >= PREBOOT_DIALOG_MAX_LINES) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Line = GetLocalizedString(HiiHandle, Id);
  if (Line == nullptr) {
    return EFI_NOT_FOUND;
  }
  Lines[(*Count)++] = Line;
  return EFI_SUCCESS;
}

// The line array and the Count strings it holds.
static VOID FreeLines(CHAR16 **Lines, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    FreePool(Lines[Index]);
  }
  FreePool(Lines);
}

VOID ShowPreBootAuthError(EFI_STATUS Status) {
  EFI_HII_HANDLE Strings = PreBootAuthStrings();
  MESSAGE_DIALOG_PROTOCOL *Dialog = nullptr;
  if (EFI_ERROR(LocateProtocol(&Dialog))) {
    return;
  }
  // Room for the four lines and the null after them.
  CHAR16 **Lines = static_cast<CHAR16 **>(AllocateZeroPool((PREBOOT_DIALOG_MAX_LINES + 1) * sizeof(CHAR16 *)));
  if (Lines == nullptr) {
    return;
  }
  UINTN Count = 0;
  for (const EFI_STRING_ID *Id = Status == PREBOOT_RESULT_ERROR ? ErrorReportedLines : NotFoundLines; *Id != 0;
       Id++) {
    AppendHiiString(Lines, &Count, Strings, *Id);
  }
  EFI_INPUT_KEY Enter = {0, 0x000D};
  UINT64 Output = 0;
  Dialog->Show(u"", Lines, Count, &Enter, 1, FALSE, 0, &Output, TRUE);
  FreeLines(Lines, Count);
}

/** @file
  Text helpers of the description handlers: space compaction, trimming and
  copies.
**/
#include "discovery/DescriptionText.h"

#include "discovery/BootDescription.h"

VOID CompactSpaces(CHAR16 *String) {
  if (String == nullptr) {
    return;
  }
  UINTN Out = 0;
  for (UINTN In = 0; String[In] != 0; In++) {
    CHAR16 Character = String[In];
    // A space survives only right after a character that is not one.
    if (Character != u' ' || (Out > 0 && String[Out - 1] != u' ')) {
      String[Out++] = Character;
    }
  }
  String[Out] = 0;
}

CHAR16 *CopyText(const CHAR16 *Text) { return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text)); }

CHAR16 *CompactedOrNull(CHAR16 *Text) {
  CompactSpaces(Text);
  if (Text != nullptr && Text[0] == 0) {
    FreePool(Text);
    return nullptr;
  }
  return Text;
}

UINTN TrimTrailingSpaces(CHAR16 *String, UINTN Length) {
  while (Length > 0 && String[Length - 1] == u' ') {
    Length--;
  }
  String[Length] = 0;
  return Length;
}

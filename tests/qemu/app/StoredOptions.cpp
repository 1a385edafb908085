/** @file
  Reading stored boot options.
**/
#include "StoredOptions.h"

// Turns stored variables into views that the checks can compare. ReadOption keeps the raw image in
// the OPTION and points Description, Path and OptionalData into it, so they last only as long as
// Image does. ReadBootOrder loads the list that Listed searches.
BOOLEAN ReadOption(UINT16 Number, OPTION *Option) {
  CHAR16 Name[16];
  UnicodeSPrint(Name, sizeof(Name), u"Boot%04x", Number);
  Option->Number = Number;
  if (EFI_ERROR(ReadVariableToPool(Name, &gEfiGlobalVariableGuid, reinterpret_cast<VOID **>(Option->Image.Out()),
                                   &Option->Size)) ||
      Option->Size < 8) {
    return FALSE;
  }
  const UINT8 *Data = Option->Image.Get();
  Option->Attributes = ReadUnaligned32(Data);
  Option->PathSize = ReadUnaligned16(Data + 4);
  Option->Description = reinterpret_cast<const CHAR16 *>(Data + 6);
  // The search for the null is bounded. With Size 20 and no null it stops after 7 characters,
  // giving offset 22, which the next test refuses.
  UINTN Offset = 6 + StrnLenS(Option->Description, (Option->Size - 6) / 2) * 2 + 2;
  if (Offset + Option->PathSize > Option->Size) {
    return FALSE;
  }
  Option->Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Data + Offset);
  Offset += Option->PathSize;
  UINTN End = Option->Size;
  // The trailer is flags, then signature, and must fit behind the path; otherwise those bytes
  // count as optional data.
  Option->HasTrailer = End >= Offset + 8 && ReadUnaligned32(Data + End - 4) == kSignature;
  Option->Flags = Option->HasTrailer ? ReadUnaligned32(Data + End - 8) : 0;
  End -= Option->HasTrailer ? 8 : 0;
  Option->OptionalData = Data + Offset;
  Option->OptionalSize = End - Offset;
  return TRUE;
}

VOID ReadBootOrder(ORDER *Order) {
  UINTN Size = 0;
  ReadVariableToPool(u"BootOrder", &gEfiGlobalVariableGuid, reinterpret_cast<VOID **>(Order->Numbers.Out()), &Size);
  Order->Count = Size / 2;
}

BOOLEAN Listed(const ORDER &Order, UINT16 Number) {
  for (UINTN Index = 0; Index < Order.Count; Index++) {
    if (Order.Numbers[Index] == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

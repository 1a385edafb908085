/** @file
  Wide and narrow null-terminated strings. The wide and narrow forms share
  one template each; a null string counts as empty so that a missing name
  never faults.
**/
#include "StringLib.h"

#include "MemoryLib.h"

template <typename CHAR>
static UINTN BoundedLength(const CHAR *String, UINTN MaxLength) {
  if (String == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  while (Length < MaxLength && String[Length] != 0) {
    Length++;
  }
  return Length;
}

// Characters compare as unsigned, so narrow bytes above 0x7F sort last.
static UINTN CodeOf(CHAR8 Character) { return static_cast<UINT8>(Character); }
static UINTN CodeOf(CHAR16 Character) { return Character; }

template <typename CHAR>
static INTN CompareBounded(const CHAR *First, const CHAR *Second, UINTN Length) {
  static constexpr CHAR Empty[1] = {0};
  First = First == nullptr ? Empty : First;
  Second = Second == nullptr ? Empty : Second;
  for (UINTN Index = 0; Index < Length; Index++) {
    const UINTN A = CodeOf(First[Index]);
    const UINTN B = CodeOf(Second[Index]);
    if (A != B || A == 0) {
      return static_cast<INTN>(A) - static_cast<INTN>(B);
    }
  }
  return 0;
}

constexpr UINTN UNBOUNDED = ~static_cast<UINTN>(0);

UINTN StrLen(const CHAR16 *String) { return BoundedLength(String, UNBOUNDED); }
UINTN StrSize(const CHAR16 *String) { return (StrLen(String) + 1) * sizeof(CHAR16); }
UINTN StrnLenS(const CHAR16 *String, UINTN MaxLength) { return BoundedLength(String, MaxLength); }
INTN StrCmp(const CHAR16 *First, const CHAR16 *Second) { return CompareBounded(First, Second, UNBOUNDED); }
INTN StrnCmp(const CHAR16 *First, const CHAR16 *Second, UINTN Length) {
  return CompareBounded(First, Second, Length);
}

UINTN AsciiStrLen(const CHAR8 *String) { return BoundedLength(String, UNBOUNDED); }
UINTN AsciiStrSize(const CHAR8 *String) { return AsciiStrLen(String) + 1; }
INTN AsciiStrCmp(const CHAR8 *First, const CHAR8 *Second) { return CompareBounded(First, Second, UNBOUNDED); }
INTN AsciiStrnCmp(const CHAR8 *First, const CHAR8 *Second, UINTN Length) {
  return CompareBounded(First, Second, Length);
}

// Writes Source after the first Offset characters of Destination when the
// whole result fits in DestMax characters with its null.
static EFI_STATUS PlaceString(CHAR16 *Destination, UINTN DestMax, UINTN Offset, const CHAR16 *Source) {
  const UINTN SourceLength = StrnLenS(Source, DestMax);
  if (SourceLength >= DestMax - Offset) {
    Destination[0] = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Destination + Offset, Source, SourceLength * sizeof(CHAR16));
  Destination[Offset + SourceLength] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  return PlaceString(Destination, DestMax, 0, Source);
}

EFI_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN DestinationLength = StrnLenS(Destination, DestMax);
  if (DestinationLength == DestMax) {
    // Not terminated within its own buffer: nothing can be appended safely.
    Destination[0] = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  return PlaceString(Destination, DestMax, DestinationLength, Source);
}

const CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString) {
  if (String == nullptr || SearchString == nullptr) {
    return nullptr;
  }
  const UINTN SearchLength = StrLen(SearchString);
  for (const CHAR16 *Start = String;; Start++) {
    if (StrnCmp(Start, SearchString, SearchLength) == 0) {
      return Start;
    }
    if (*Start == 0) {
      return nullptr;
    }
  }
}

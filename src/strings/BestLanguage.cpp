/** @file
  Choosing the language of a string lookup from a package list's
  supported languages.
**/
#include "strings/BestLanguage.h"

namespace {

constexpr CHAR8 LIST_SEPARATOR = ';';
constexpr CHAR8 SUBTAG_SEPARATOR = '-';

// Characters of the entry that starts at Entry, up to ';' or the null.
UINTN EntryLength(const CHAR8 *Entry, UINTN MaxLength) {
  UINTN Length = 0;
  while (Length < MaxLength && Entry[Length] != 0 && Entry[Length] != LIST_SEPARATOR) {
    Length++;
  }
  return Length;
}

// The candidate cut back to just before its last '-'; 0 when it has none.
UINTN CutAtLastSubtag(const CHAR8 *Tag, UINTN Length) {
  while (Length > 0) {
    Length--;
    if (Tag[Length] == SUBTAG_SEPARATOR) {
      return Length;
    }
  }
  return 0;
}

// The first supported entry at least Length characters long that begins
// with the Length characters of Tag; *EntryLengthOut gets its length.
const CHAR8 *FindEntryWithPrefix(const CHAR8 *Supported, const CHAR8 *Tag, UINTN Length, UINTN *EntryLengthOut) {
  const CHAR8 *Entry = Supported;
  while (*Entry != 0) {
    const UINTN Size = EntryLength(Entry, ~static_cast<UINTN>(0));
    if (Size >= Length && CompareMem(Entry, Tag, Length) == 0) {
      *EntryLengthOut = Size;
      return Entry;
    }
    Entry += Size;
    if (*Entry == LIST_SEPARATOR) {
      Entry++;
    }
  }
  return nullptr;
}

CHAR8 *CopyEntry(const CHAR8 *Entry, UINTN Length) {
  CHAR8 *Copy = static_cast<CHAR8 *>(AllocateZeroPool(Length + 1));
  if (Copy != nullptr) {
    CopyMem(Copy, Entry, Length);
  }
  return Copy;
}

}  // namespace

CHAR8 *ChooseBestLanguage(const CHAR8 *Supported, const LANGUAGE_CANDIDATE *Candidates, UINTN CandidateCount) {
  for (UINTN Index = 0; Index < CandidateCount; Index++) {
    const CHAR8 *Tag = Candidates[Index].Tag;
    if (Tag == nullptr) {
      continue;
    }
    for (UINTN Length = EntryLength(Tag, Candidates[Index].MaxLength); Length > 0;
         Length = CutAtLastSubtag(Tag, Length)) {
      UINTN Found = 0;
      const CHAR8 *Entry = FindEntryWithPrefix(Supported, Tag, Length, &Found);
      if (Entry != nullptr) {
        return CopyEntry(Entry, Found);
      }
    }
  }
  return nullptr;
}

/** @file
  The choice of one language of a package list's supported list for a
  string lookup: the candidates (the caller's tag, the platform's, the
  list's own first entry) are tried in order, each in full and then cut
  back at its last '-', and the first supported entry that begins with the
  candidate is taken.
**/
#pragma once

#include "platform/Uefi.h"

// A candidate tag: counted up to its first ';' or null, and never beyond
// MaxLength characters (a tag read from a variable need not be terminated).
struct LANGUAGE_CANDIDATE {
  const CHAR8 *Tag;
  UINTN MaxLength;
};

// Supported is a null-terminated ';'-separated list. Returns a new pool copy
// of the supported entry chosen (the caller frees it), or null when no
// candidate matches or no memory is left. Empty or null candidates are
// skipped.
CHAR8 *ChooseBestLanguage(const CHAR8 *Supported, const LANGUAGE_CANDIDATE *Candidates, UINTN CandidateCount);

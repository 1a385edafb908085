/** @file
  Console output and check reporting of the boot-manager application.
**/
#include "Report.h"

namespace {

// Longest text a line may carry. The buffers below are sized from it, so a change here moves every
// cut-off.
constexpr UINTN kLineCharacters = 200;

constinit UINTN gChecksRun = 0;
constinit UINTN gChecksFailed = 0;

// The formatter may fill 201 characters, null included, so Length is at most 200 and the last
// write lands on index 202, the end of the 203-character buffer.
VOID PrintFormatted(const CHAR16 *Format, va_list Arguments) {
  // Room for the line, CR LF and the null.
  CHAR16 Line[kLineCharacters + 3];
  const UINTN Length = UnicodeVSPrint(Line, (kLineCharacters + 1) * sizeof(CHAR16), Format, Arguments);
  Line[Length] = u'\r';
  Line[Length + 1] = u'\n';
  Line[Length + 2] = u'\0';
  gST->ConOut->OutputString(gST->ConOut, Line);
}

// Hands its argument back so that Check can count and return in one step.
BOOLEAN Record(BOOLEAN Passed) {
  gChecksRun++;
  gChecksFailed += Passed ? 0 : 1;
  return Passed;
}

}  // namespace

VOID PrintLine(const CHAR16 *Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  PrintFormatted(Format, Arguments);
  va_end(Arguments);
}

BOOLEAN Check(const CHAR8 *Name, BOOLEAN Passed, const CHAR16 *Format, ...) {
  if (Passed) {
    PrintLine(u"CHECK %a: PASS", Name);
    return Record(TRUE);
  }
  // Holds 199 characters and the null. PrintLine cuts again at 200 with the check's name in front,
  // so a long detail loses its tail.
  CHAR16 Detail[kLineCharacters];
  va_list Arguments;
  va_start(Arguments, Format);
  UnicodeVSPrint(Detail, sizeof(Detail), Format, Arguments);
  va_end(Arguments);
  PrintLine(u"CHECK %a: FAIL %s", Name, Detail);
  return Record(FALSE);
}

BOOLEAN CheckStatus(const CHAR8 *Name, EFI_STATUS Status, EFI_STATUS Expected) {
  return Check(Name, Status == Expected, u"status %r, expected %r", Status, Expected);
}

BOOLEAN CheckValue(const CHAR8 *Name, UINT64 Actual, UINT64 Expected) {
  return Check(Name, Actual == Expected, u"got 0x%lx, expected 0x%lx", Actual, Expected);
}

BOOLEAN CheckBytes(const CHAR8 *Name, const VOID *Actual, const VOID *Expected, UINTN Length) {
  const UINT8 *Got = static_cast<const UINT8 *>(Actual);
  const UINT8 *Want = static_cast<const UINT8 *>(Expected);
  UINTN Offset = 0;
  while (Offset < Length && Got[Offset] == Want[Offset]) {
    Offset++;
  }
  // These arguments are evaluated on a pass too, when Offset equals Length; the conditions keep
  // both reads inside the buffers. A Length of 0 passes.
  return Check(Name, Offset == Length, u"byte 0x%x is 0x%02x, expected 0x%02x", Offset,
               Offset < Length ? Got[Offset] : 0, Offset < Length ? Want[Offset] : 0);
}

UINTN PrintSummary() {
  PrintLine(u"SUMMARY: %u checks, %u passed, %u failed", gChecksRun, gChecksRun - gChecksFailed, gChecksFailed);
  return gChecksFailed;
}

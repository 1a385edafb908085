/** @file
  Console output and check reporting of the boot-manager application.
**/
#include "Report.h"

namespace {

constinit UINTN gChecksRun = 0;
constinit UINTN gChecksFailed = 0;

CONSOLE_LINE StartCheckLine(const CHAR8 *Name) {
  CONSOLE_LINE Line;
  Line.Text("CHECK ").Text(Name).Text(": ");
  return Line;
}

BOOLEAN Record(BOOLEAN Passed) {
  gChecksRun++;
  gChecksFailed += Passed ? 0 : 1;
  return Passed;
}

}  // namespace

VOID CONSOLE_LINE::Append(CHAR16 Character) {
  // One slot stays free for the null.
  if (Length_ + 1 < sizeof(Buffer_) / sizeof(Buffer_[0])) {
    Buffer_[Length_++] = Character;
  }
}

CONSOLE_LINE &CONSOLE_LINE::Text(const CHAR8 *Ascii) {
  for (; Ascii != nullptr && *Ascii != '\0'; Ascii++) {
    Append(static_cast<CHAR16>(static_cast<UINT8>(*Ascii)));
  }
  return *this;
}

CONSOLE_LINE &CONSOLE_LINE::Text(const CHAR16 *Wide) {
  for (; Wide != nullptr && *Wide != u'\0'; Wide++) {
    Append(*Wide);
  }
  return *this;
}

CONSOLE_LINE &CONSOLE_LINE::Hex(UINT64 Value) {
  Text("0x");
  BOOLEAN Started = FALSE;
  for (int Shift = 60; Shift >= 0; Shift -= 4) {
    const UINT8 Digit = (Value >> Shift) & 0xF;
    Started = Started || Digit != 0 || Shift == 0;
    if (Started) {
      Append(static_cast<CHAR16>(Digit < 10 ? u'0' + Digit : u'A' + Digit - 10));
    }
  }
  return *this;
}

CONSOLE_LINE &CONSOLE_LINE::Decimal(UINT64 Value) {
  CHAR16 Digits[20];
  UINTN Count = 0;
  do {
    Digits[Count++] = static_cast<CHAR16>(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) {
    Append(Digits[--Count]);
  }
  return *this;
}

VOID CONSOLE_LINE::Print() {
  Text("\r\n");
  Buffer_[Length_] = u'\0';
  gST->ConOut->OutputString(gST->ConOut, Buffer_);
  Length_ = 0;
}

VOID PrintInfo(const CHAR8 *Text) { CONSOLE_LINE().Text("INFO ").Text(Text).Print(); }

BOOLEAN CheckTrue(const CHAR8 *Name, BOOLEAN Passed, const CHAR8 *FailureDetail) {
  CONSOLE_LINE Line = StartCheckLine(Name);
  if (Passed) {
    Line.Text("PASS");
  } else {
    Line.Text("FAIL ").Text(FailureDetail);
  }
  Line.Print();
  return Record(Passed);
}

BOOLEAN CheckStatus(const CHAR8 *Name, EFI_STATUS Status, EFI_STATUS Expected) {
  return CheckValue(Name, Status, Expected);
}

BOOLEAN CheckValue(const CHAR8 *Name, UINT64 Actual, UINT64 Expected) {
  CONSOLE_LINE Line = StartCheckLine(Name);
  const BOOLEAN Passed = Actual == Expected;
  if (Passed) {
    Line.Text("PASS");
  } else {
    Line.Text("FAIL got ").Hex(Actual).Text(", expected ").Hex(Expected);
  }
  Line.Print();
  return Record(Passed);
}

UINTN PrintSummary() {
  CONSOLE_LINE()
      .Text("SUMMARY: ")
      .Decimal(gChecksRun)
      .Text(" checks, ")
      .Decimal(gChecksRun - gChecksFailed)
      .Text(" passed, ")
      .Decimal(gChecksFailed)
      .Text(" failed")
      .Print();
  return gChecksFailed;
}

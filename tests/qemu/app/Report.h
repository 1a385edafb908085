/** @file
  Console output and check reporting of the boot-manager application.

  Every check prints exactly one line on the console, which OVMF copies to
  the serial port where the QEMU test reads it:

    CHECK <group>.<name>: PASS
    CHECK <group>.<name>: FAIL <detail>

  and the run ends with one summary line:

    SUMMARY: <n> checks, <p> passed, <f> failed

  Names are ASCII: letters, digits, '.', '-' and '_'.
**/
#pragma once

#include "platform/Uefi.h"

// One console line built piece by piece and written in one OutputString, so
// lines never interleave. Text beyond the buffer is cut.
class CONSOLE_LINE {
 public:
  CONSOLE_LINE &Text(const CHAR8 *Ascii);
  CONSOLE_LINE &Text(const CHAR16 *Wide);
  CONSOLE_LINE &Hex(UINT64 Value);
  CONSOLE_LINE &Decimal(UINT64 Value);
  // Writes the line with CR LF to the console output.
  VOID Print();

 private:
  VOID Append(CHAR16 Character);
  CHAR16 Buffer_[200] = {};
  UINTN Length_ = 0;
};

// A line of information for the reader of the log ("INFO ..."), not a check.
VOID PrintInfo(const CHAR8 *Text);

// Each reports one check and returns whether it passed.
BOOLEAN CheckTrue(const CHAR8 *Name, BOOLEAN Passed, const CHAR8 *FailureDetail);
BOOLEAN CheckStatus(const CHAR8 *Name, EFI_STATUS Status, EFI_STATUS Expected = EFI_SUCCESS);
BOOLEAN CheckValue(const CHAR8 *Name, UINT64 Actual, UINT64 Expected);

// The summary line; returns the number of failed checks.
UINTN PrintSummary();

/** @file
  Console output and check reporting of the boot-manager application.

  Every check prints exactly one line on the console, which OVMF copies to
  the serial port where the QEMU test reads it:

    CHECK <group>.<name>: PASS
    CHECK <group>.<name>: FAIL <detail>

  and the run ends with one summary line:

    SUMMARY: <n> checks, <p> passed, <f> failed

  Check names are ASCII: letters, digits, '.', '-' and '_'. Formats are those
  of the platform's UnicodeSPrint (%a narrow string, %s wide, %r status, %lx
  a UINT64 in hexadecimal).
**/
#pragma once

#include "platform/Uefi.h"

// One formatted line with CR LF on the console output, cut to 200 characters.
VOID PrintLine(const CHAR16 *Format, ...);

// Each reports one check and returns whether it passed. The detail of a
// failure is formatted from Format and what follows.
BOOLEAN Check(const CHAR8 *Name, BOOLEAN Passed, const CHAR16 *Format, ...);
BOOLEAN CheckStatus(const CHAR8 *Name, EFI_STATUS Status, EFI_STATUS Expected = EFI_SUCCESS);
BOOLEAN CheckValue(const CHAR8 *Name, UINT64 Actual, UINT64 Expected);
// Compares Length bytes; a failure names the first differing offset.
BOOLEAN CheckBytes(const CHAR8 *Name, const VOID *Actual, const VOID *Expected, UINTN Length);

// The summary line; returns the number of failed checks.
UINTN PrintSummary();

/** @file
  Console helpers over the system table's text output.
**/
#include "ConsoleLib.h"

#include "Globals.h"

VOID ClearScreen() {
  if (gST->ConOut != nullptr) {
    gST->ConOut->ClearScreen(gST->ConOut);
  }
}

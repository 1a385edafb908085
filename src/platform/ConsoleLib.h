/** @file
  Console helpers over the system table's text output.
**/
#pragma once

#include "UefiSystemTable.h"

// Clears the console output device, when the system table has one.
VOID ClearScreen();

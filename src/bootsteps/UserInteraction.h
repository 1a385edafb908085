/** @file
  The user-interaction bracket of the platform: another driver is told
  before a dialog or a foreign application takes the screen, and after.
**/
#pragma once

#include "platform/Uefi.h"

// Slot 0 and slot 1 of the user-interaction protocol, with the driver's
// GUID as caller. Without the protocol they do nothing (and it is looked
// for again at the next call).
VOID BeginUserInteraction();
VOID EndUserInteraction();

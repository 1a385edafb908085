/** @file
  The answers of the ME boot-request stand-in that later check groups
  change while they run: the keyboard lock and serial-over-LAN. Every other
  question of the stand-in is answered "no".
**/
#pragma once

#include "platform/Uefi.h"

struct ME_STAND_IN_ANSWERS {
  BOOLEAN KeyboardLock;
  BOOLEAN Sol;
};

extern ME_STAND_IN_ANSWERS gMeStandInAnswers;

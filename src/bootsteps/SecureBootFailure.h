/** @file
  The dialog shown when Secure Boot refused the image of a boot option.
**/
#pragma once

#include "platform/Uefi.h"

// With Secure Boot enabled ("SecureBoot" first byte 1) and the message
// dialog present: a "Secure Boot" dialog of two lines that waits for Enter,
// inside the user-interaction bracket. Otherwise nothing.
VOID ShowSecureBootFailure();

/** @file
  What the platform and the ME say about this boot: the quick boot path,
  whether the ME takes part, and the class of the platform's PCH.
**/
#pragma once

#include "core/DriverState.h"
#include "me/MeInterfaces.h"

// TRUE when the platform is on its quick boot path: no full-boot-path
// marker, bit 0 of CMOS bank 2 byte 0x6B set, and the boot-path state
// protocol (when present and answering) reports 1.
BOOLEAN IsQuickBootPath();

// Clears bit 0 of CMOS bank 2 byte 0x6B, so the next boot takes the full
// path (no checksum covers the byte).
VOID ClearQuickBootFlag();

// TRUE when the ME can take part in this boot: its host interface reports
// operating mode 0 and the firmware kind is not 3.
BOOLEAN IsMeReady();

// 1 or 2 for the PCH generations the driver knows (by the LPC bridge's
// device ID), 3 otherwise. A known class is kept; 3 is computed again at
// every call.
UINT8 GetPchClass();

/** @file
  The names of the stored boot options as the variable store holds them:
  "Boot####" under the global variable GUID, and the driver's backups
  "Boot########" under the platform vendor GUID.
**/
#pragma once

#include <cstdio>
#include <string>

#include "sim/Common.h"

inline std::u16string BootOptionName(UINT16 Number) {
  char Name[16];
  std::snprintf(Name, sizeof(Name), "Boot%04X", Number);
  return sim::Utf16(Name);
}

inline std::u16string BootBackupName(UINT32 Number) {
  char Name[16];
  std::snprintf(Name, sizeof(Name), "Boot%08X", Number);
  return sim::Utf16(Name);
}

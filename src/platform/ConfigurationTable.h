/** @file
  Configuration table lookup by GUID.
**/
#pragma once

#include "UefiSystemTable.h"

// Searches every entry of gST's configuration table for Guid; EFI_NOT_FOUND
// (and *Table null) when absent.
EFI_STATUS GetSystemConfigurationTable(const EFI_GUID *Guid, VOID **Table);

/** @file
  Configuration table lookup by GUID.
**/
#include "ConfigurationTable.h"

#include "Globals.h"

// Scans the system table's entries in order and returns the first match's own table pointer,
// uncopied; a missing system table or array counts as not found.
EFI_STATUS GetSystemConfigurationTable(const EFI_GUID *Guid, VOID **Table) {
  *Table = nullptr;
  if (gST == nullptr || gST->ConfigurationTable == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (gST->ConfigurationTable[Index].VendorGuid == *Guid) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

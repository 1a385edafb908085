/** @file
  The memory-type statistics that the platform keeps across boots: how many
  pages of each memory type the last boot used, so that the next boot can
  reserve bins of the right size and the memory map stays the same from
  boot to boot (the operating system's hibernation resume needs that).

  Both the current statistics (a configuration table) and the previous
  ones (a GUID HOB, whose data is also what the variable holds) are arrays
  of (UINT32 memory type, UINT32 number of pages) that end with the entry
  of type 15.
**/
#pragma once

#include "platform/Uefi.h"

// 4C19049F-4137-4DD3-9C10-8B97A83FFDFA: the variable's vendor GUID, the
// configuration table and the GUID HOB.
inline constexpr EFI_GUID gMemoryTypeInformationGuid = {
    0x4C19049F, 0x4137, 0x4DD3, {0x9C, 0x10, 0x8B, 0x97, 0xA8, 0x3F, 0xFD, 0xFA}};
inline constexpr const CHAR16 *MEMORY_TYPE_INFORMATION_NAME = u"MemoryTypeInformation";

struct MEMORY_TYPE_INFORMATION {
  UINT32 Type;
  UINT32 NumberOfPages;
};
static_assert(sizeof(MEMORY_TYPE_INFORMATION) == 8);

// The type of the entry that ends an array (EfiMaxMemoryType).
constexpr UINT32 MEMORY_TYPE_INFORMATION_END = 15;
// An array has at most one entry per memory type, and the end entry.
constexpr UINTN MEMORY_TYPE_INFORMATION_MAX_ENTRIES = MEMORY_TYPE_INFORMATION_END + 1;

// The bin size for the next boot, from the pages the previous boot
// reserved and the pages this boot used.
UINT32 NextMemoryTypeBinSize(UINT32 Previous, UINT32 Current, BOOLEAN DefaultSettings);

// Grows the previous statistics towards this boot's use and stores them in
// "MemoryTypeInformation" when they changed or the variable is missing;
// resets the machine after a change of an existing variable when the
// platform asks for it. Does nothing in recovery mode, or without either
// array.
VOID UpdateMemoryTypeInformation();

/** @file
  Lookups of the ME-related HOBs, configuration block and variable.
**/
#include "core/DriverState.h"
#include "me/MePlatformData.h"


// Finds the ME's platform data and reads single fields from it at fixed byte offsets. The HOB and
// configuration block pointers stay in gDriverState.Me once found; a failed search leaves them
// null, so the next call searches again. The HOB field readers use the held pointer unchecked and
// need GetManageabilityHob to have succeeded, whereas the flag word functions look up their block
// themselves.
EFI_STATUS GetManageabilityHob() {
  if (gDriverState.Me.ManageabilityHob != nullptr) {
    return EFI_SUCCESS;
  }
  gDriverState.Me.ManageabilityHob = FindGuidHobData(&gManageabilityHobGuid, MGMT_HOB_DATA_SIZE);
  return gDriverState.Me.ManageabilityHob == nullptr ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

UINT8 ManageabilityHobFlags() { return gDriverState.Me.ManageabilityHob[MGMT_HOB_FLAGS_OFFSET]; }

UINT16 ManageabilityHobTimeout(BOOLEAN IsOsTimer) {
  UINTN Offset = IsOsTimer ? MGMT_HOB_OS_TIMEOUT_OFFSET : MGMT_HOB_BIOS_TIMEOUT_OFFSET;
  return ReadUnaligned16(gDriverState.Me.ManageabilityHob + Offset);
}

// Walks the blocks that follow the table's header. Every block examined
// lies wholly (as far as the driver reads it) inside the table's stated
// total size, whatever its count and block sizes claim; a block size of 0
// cannot lead to a next block and ends the walk.
static UINT8 *FindConfigBlock(UINT8 *Table, const EFI_GUID *Guid) {
  UINTN TotalSize = ReadUnaligned16(Table + CONFIG_TABLE_TOTAL_SIZE_OFFSET);
  UINTN Count = ReadUnaligned16(Table + CONFIG_TABLE_BLOCK_COUNT_OFFSET);
  UINTN Offset = CONFIG_TABLE_HEADER_SIZE;
  // With a total size of 100, the block at 36 is examined because 36 + 36 = 72 fits. If its size
  // is 40, the next would start at 76, and 76 + 36 = 112 ends the walk.
  for (UINTN Examined = 0; Examined < Count && Offset + CONFIG_BLOCK_READ_SIZE <= TotalSize; Examined++) {
    UINT8 *Block = Table + Offset;
    if (CompareMem(Block + CONFIG_BLOCK_GUID_OFFSET, Guid, sizeof(EFI_GUID)) == 0) {
      return Block;
    }
    UINTN BlockSize = ReadUnaligned16(Block + CONFIG_BLOCK_SIZE_OFFSET);
    if (BlockSize == 0) {
      break;
    }
    Offset += BlockSize;
  }
  return nullptr;
}

EFI_STATUS GetManageabilityConfigBlock() {
  if (gDriverState.Me.ConfigBlock != nullptr) {
    return EFI_SUCCESS;
  }
  PLATFORM_CONFIG_PROTOCOL *Table = nullptr;
  if (EFI_ERROR(LocateProtocol(&Table)) || Table == nullptr) {
    return EFI_UNSUPPORTED;
  }
  gDriverState.Me.ConfigBlock = FindConfigBlock(reinterpret_cast<UINT8 *>(Table), &gManageabilityConfigBlockGuid);
  return gDriverState.Me.ConfigBlock == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

UINT32 ReadManageabilityConfigFlags() {
  if (EFI_ERROR(GetManageabilityConfigBlock())) {
    return 0;
  }
  return ReadUnaligned32(gDriverState.Me.ConfigBlock + CONFIG_BLOCK_FLAGS_OFFSET);
}

EFI_STATUS UpdateManageabilityConfigFlags(UINT32 ClearBits, UINT32 SetBits) {
  if (EFI_ERROR(GetManageabilityConfigBlock())) {
    return EFI_NOT_FOUND;
  }
  UINT8 *Flags = gDriverState.Me.ConfigBlock + CONFIG_BLOCK_FLAGS_OFFSET;
  // Changes the platform's table in place. Setting comes last, so a bit in both masks ends up set;
  // 0x18 with ClearBits 0x8 and SetBits 0x800 becomes 0x810.
  WriteUnaligned32(Flags, (ReadUnaligned32(Flags) & ~ClearBits) | SetBits);
  return EFI_SUCCESS;
}

VOID LoadMeBiosExtensionSetup() {
  if (EFI_ERROR(GetManageabilityConfigBlock()) || gDriverState.Me.MeBiosExtensionSetupLoaded) {
    return;
  }
  // Marked as loaded only after a successful read, so a failure is tried again at the next call.
  if (!EFI_ERROR(ReadMeBiosExtensionSetup(gDriverState.Me.MeBiosExtensionSetup))) {
    gDriverState.Me.MeBiosExtensionSetupLoaded = TRUE;
  }
}

EFI_STATUS ReadMeBiosExtensionSetup(UINT8 (&Setup)[ME_BIOS_EXTENSION_SETUP_SIZE]) {
  UINTN Size = sizeof(Setup);
  ZeroMem(Setup, Size);
  return gRT->GetVariable(u"MeBiosExtensionSetup", &gMeBiosExtensionSetupGuid, nullptr, &Size, Setup);
}

UINT8 ReadMeFirmwareKind() {
  const UINT8 *Info = FindGuidHobData(&gMeFirmwareInfoHobGuid, ME_FW_INFO_DATA_SIZE);
  if (Info == nullptr) {
    return ME_FIRMWARE_KIND_DEFAULT;
  }
  // For a word of 0x1234 the shift gives 0x12 and the mask leaves 2.
  return static_cast<UINT8>((ReadUnaligned32(Info + ME_FW_INFO_WORD_OFFSET) >> 8) & 0xF);
}

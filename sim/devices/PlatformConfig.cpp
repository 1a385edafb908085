/** @file
  The platform configuration table and the ME's HOB data.
**/
#include "PlatformConfig.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

void Put16(Bytes &Data, size_t Offset, UINT16 Value) {
  Data.at(Offset) = static_cast<UINT8>(Value);
  Data.at(Offset + 1) = static_cast<UINT8>(Value >> 8);
}

void Put32(Bytes &Data, size_t Offset, UINT32 Value) {
  Put16(Data, Offset, static_cast<UINT16>(Value));
  Put16(Data, Offset + 2, static_cast<UINT16>(Value >> 16));
}

}  // namespace

Bytes ConfigBlock(const EFI_GUID &Guid, UINT32 Flags, UINT16 Size) {
  Bytes Block(std::max<size_t>(Size, CONFIG_BLOCK_READ_SIZE), 0);
  Put16(Block, CONFIG_BLOCK_SIZE_OFFSET, Size);
  std::memcpy(Block.data() + CONFIG_BLOCK_GUID_OFFSET, &Guid, sizeof(Guid));
  Put32(Block, CONFIG_BLOCK_FLAGS_OFFSET, Flags);
  return Block;
}

Bytes ConfigTable(const std::vector<Bytes> &Blocks, std::optional<UINT16> TotalSize, std::optional<UINT16> Count) {
  Bytes Table(CONFIG_TABLE_HEADER_SIZE, 0);
  for (const Bytes &Block : Blocks) {
    Table.insert(Table.end(), Block.begin(), Block.end());
  }
  Put16(Table, CONFIG_TABLE_TOTAL_SIZE_OFFSET, TotalSize.value_or(static_cast<UINT16>(Table.size())));
  Put16(Table, CONFIG_TABLE_BLOCK_COUNT_OFFSET, Count.value_or(static_cast<UINT16>(Blocks.size())));
  return Table;
}

void PlatformConfigStandIn::Install(Machine &M) {
  Live = Configured;
  M.InstallProtocol(nullptr, gPlatformConfigProtocolGuid, Live.empty() ? nullptr : Live.data());
}

UINT32 PlatformConfigStandIn::Read32(size_t Offset) const {
  UINT32 Value = 0;
  Live.at(Offset + sizeof(Value) - 1);  // throws when out of range
  std::memcpy(&Value, Live.data() + Offset, sizeof(Value));
  return Value;
}

Bytes ManageabilityHobData(UINT8 Flags, UINT16 OsTimeout, UINT16 BiosTimeout) {
  Bytes Data(MGMT_HOB_DATA_SIZE, 0);
  Data[MGMT_HOB_FLAGS_OFFSET] = Flags;
  Put16(Data, MGMT_HOB_OS_TIMEOUT_OFFSET, OsTimeout);
  Put16(Data, MGMT_HOB_BIOS_TIMEOUT_OFFSET, BiosTimeout);
  return Data;
}

Bytes MeFirmwareInfoHobData(UINT32 Word) {
  Bytes Data(ME_FW_INFO_DATA_SIZE, 0);
  Put32(Data, ME_FW_INFO_WORD_OFFSET, Word);
  return Data;
}

}  // namespace sim

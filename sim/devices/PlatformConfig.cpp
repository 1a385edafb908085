/** @file
  The platform configuration table and the ME's HOB data.
**/
#include "sim/devices/PlatformConfig.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Builds little-endian images of the configuration table, its blocks and two HOBs, writing fields
// at fixed offsets into zeroed bytes. Blocks from ConfigBlock are joined by ConfigTable, and the
// result can serve as Configured. Install copies that into Live and publishes a pointer to the
// copy, so changes made through the protocol show in Read32 and leave Configured as it was.
void Put16(Bytes &Data, size_t Offset, UINT16 Value) {
  Data.at(Offset) = static_cast<UINT8>(Value);
  Data.at(Offset + 1) = static_cast<UINT8>(Value >> 8);
}

void Put32(Bytes &Data, size_t Offset, UINT32 Value) {
  Put16(Data, Offset, static_cast<UINT16>(Value));
  Put16(Data, Offset + 2, static_cast<UINT16>(Value >> 16));
}

// The table and block layouts.
constexpr size_t TABLE_HEADER_SIZE = 36;
constexpr size_t TABLE_TOTAL_SIZE_AT = 2;
constexpr size_t TABLE_BLOCK_COUNT_AT = 30;
constexpr size_t BLOCK_SIZE_AT = 2;
constexpr size_t BLOCK_GUID_AT = 8;
constexpr size_t BLOCK_FLAGS_AT = 28;
constexpr size_t BLOCK_MINIMUM_SIZE = 36;

// The manageability HOB's data.
constexpr size_t MGMT_HOB_SIZE = 36;
constexpr size_t MGMT_HOB_FLAGS_AT = 28;
constexpr size_t MGMT_HOB_OS_TIMEOUT_AT = 32;
constexpr size_t MGMT_HOB_BIOS_TIMEOUT_AT = 34;

// The ME firmware information HOB's data.
constexpr size_t ME_FW_INFO_SIZE = 32;
constexpr size_t ME_FW_INFO_WORD_AT = 28;

UINT32 Get32(const Bytes &Data, size_t Offset) {
  Data.at(Offset + 3);  // throws when out of range
  return static_cast<UINT32>(Data[Offset]) | static_cast<UINT32>(Data[Offset + 1]) << 8 |
         static_cast<UINT32>(Data[Offset + 2]) << 16 | static_cast<UINT32>(Data[Offset + 3]) << 24;
}

}  // namespace

Bytes ConfigBlock(const EFI_GUID &Guid, UINT32 Flags, UINT16 Size) {
  // The flag word ends at byte 32, so a smaller buffer could not hold the fields. Size 10 gives 36
  // bytes whose size field reads 10.
  Bytes Block(std::max<size_t>(Size, BLOCK_MINIMUM_SIZE), 0);
  Put16(Block, BLOCK_SIZE_AT, Size);
  std::memcpy(Block.data() + BLOCK_GUID_AT, &Guid, sizeof(Guid));
  Put32(Block, BLOCK_FLAGS_AT, Flags);
  return Block;
}

Bytes ConfigTable(const std::vector<Bytes> &Blocks, std::optional<UINT16> TotalSize, std::optional<UINT16> Count) {
  Bytes Table(TABLE_HEADER_SIZE, 0);
  for (const Bytes &Block : Blocks) {
    Table.insert(Table.end(), Block.begin(), Block.end());
  }
  // Computed after the blocks are appended: two of 36 bytes give 36 + 72 = 108. A given TotalSize
  // changes only this field, not the length of the table.
  Put16(Table, TABLE_TOTAL_SIZE_AT, TotalSize.value_or(static_cast<UINT16>(Table.size())));
  Put16(Table, TABLE_BLOCK_COUNT_AT, Count.value_or(static_cast<UINT16>(Blocks.size())));
  return Table;
}

void PlatformConfigStandIn::Install(Machine &M) {
  // The copy may move Live's storage, so the pointer is taken afterwards, and one from an earlier
  // boot must not be used again. An empty table is published as a null interface.
  Live = Configured;
  M.InstallProtocol(nullptr, kPlatformConfigProtocolGuid, Live.empty() ? nullptr : Live.data());
}

UINT32 PlatformConfigStandIn::Read32(size_t Offset) const { return Get32(Live, Offset); }

Bytes ManageabilityHobData(UINT8 Flags, UINT16 OsTimeout, UINT16 BiosTimeout) {
  Bytes Data(MGMT_HOB_SIZE, 0);
  Data[MGMT_HOB_FLAGS_AT] = Flags;
  Put16(Data, MGMT_HOB_OS_TIMEOUT_AT, OsTimeout);
  Put16(Data, MGMT_HOB_BIOS_TIMEOUT_AT, BiosTimeout);
  return Data;
}

Bytes MeFirmwareInfoHobData(UINT32 Word) {
  Bytes Data(ME_FW_INFO_SIZE, 0);
  Put32(Data, ME_FW_INFO_WORD_AT, Word);
  return Data;
}

}  // namespace sim

/** @file
  The platform's ME-related data as the driver finds it: the platform
  configuration table (the interface of the platform configuration
  protocol) with its blocks, and the data of the manageability HOB and the
  ME firmware information HOB. The layouts are the platform drivers',
  written here with their literal offsets.
**/
#pragma once

#include <optional>
#include <vector>

#include "sim/Machine.h"

namespace sim {

constexpr EFI_GUID kPlatformConfigProtocolGuid = {
    0x6725E645, 0x4A7F, 0x9969, {0x82, 0xEC, 0xD1, 0x87, 0x21, 0xDE, 0x5A, 0x57}};
// The block of the manageability settings.
constexpr EFI_GUID kManageabilityConfigBlockGuid = {
    0x3F12AB6B, 0xB04D, 0x4824, {0xBF, 0xB6, 0x3E, 0xE7, 0x5D, 0x02, 0x0B, 0x84}};
constexpr EFI_GUID kManageabilityHobGuid = {
    0x703EB2CD, 0x5CA8, 0x4233, {0x9D, 0xA3, 0x0D, 0x2D, 0x57, 0xE6, 0x73, 0x34}};
constexpr EFI_GUID kMeFirmwareInfoHobGuid = {
    0x992C52C8, 0xBC01, 0x4ECD, {0x20, 0xBF, 0xF9, 0x57, 0x16, 0x0E, 0x9E, 0xF7}};

// One block: u16 size at 2, GUID at 8, u32 flag word at 28; Size bytes long
// (at least 36 unless a test wants a malformed one, when Size only sets the
// size field and the block keeps 36 bytes).
Bytes ConfigBlock(const EFI_GUID &Guid, UINT32 Flags, UINT16 Size = 36);
// The 36-byte header (u16 total size at 2, u16 block count at 30) and the
// blocks; the header's fields are computed unless given.
Bytes ConfigTable(const std::vector<Bytes> &Blocks, std::optional<UINT16> TotalSize = std::nullopt,
                  std::optional<UINT16> Count = std::nullopt);

// The table is installed at every boot as a fresh copy of Configured, as
// the platform's driver rebuilds it; Live is that copy during a boot.
class PlatformConfigStandIn : public Device {
 public:
  explicit PlatformConfigStandIn(Bytes Table) : Configured(std::move(Table)) {}
  void Install(Machine &M) override;

  Bytes Configured;
  Bytes Live;
  // The u32 at Offset of the live table.
  UINT32 Read32(size_t Offset) const;
};

// Data of the manageability HOB (36 bytes): u8 flags at 28, u16 OS
// watchdog timeout at 32, u16 BIOS watchdog timeout at 34.
Bytes ManageabilityHobData(UINT8 Flags, UINT16 OsTimeout, UINT16 BiosTimeout);
// Data of the ME firmware information HOB (32 bytes): the u32 at 28.
Bytes MeFirmwareInfoHobData(UINT32 Word);

}  // namespace sim

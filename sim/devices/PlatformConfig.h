/** @file
  The platform's ME-related data as the driver finds it: the platform
  configuration table (the interface of PLATFORM_CONFIG_PROTOCOL) with its
  blocks, and the data of the manageability HOB and the ME firmware
  information HOB.
**/
#pragma once

#include <optional>
#include <vector>

#include "me/MeInterfaces.h"
#include "sim/Machine.h"

namespace sim {

// One block: u16 size at 2, GUID at 8, u32 flag word at 28; Size bytes long
// (at least 36 unless a test wants a malformed one, when Size only sets the
// size field and the block keeps 36 bytes).
Bytes ConfigBlock(const EFI_GUID &Guid, UINT32 Flags, UINT16 Size = 36);
// The 36-byte header (total size at 2, count at 30) and the blocks; the
// header's fields are computed unless given.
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

// Data of the manageability HOB: flags at 28, OS timeout at 32, BIOS
// timeout at 34 (36 bytes).
Bytes ManageabilityHobData(UINT8 Flags, UINT16 OsTimeout, UINT16 BiosTimeout);
// Data of the ME firmware information HOB: the u32 at 28 (32 bytes).
Bytes MeFirmwareInfoHobData(UINT32 Word);

}  // namespace sim

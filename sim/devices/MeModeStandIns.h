/** @file
  What the ME operating-mode warnings read: the ME's first host interface
  function (PCI 0:16.0) with its status word at configuration offset 0x40,
  or, with that function hidden from PCI, the status word in a GUID HOB
  left by the pre-DXE code; and the platform's unlock permission protocol.
**/
#pragma once

#include <optional>

#include "sim/Machine.h"
#include "sim/devices/LatestInstalled.h"

namespace sim {

// The ME status word as the platform presents it. Hardware and HOBs
// survive resets: set up once, before the first boot.
class MeStatusWord {
 public:
  // A visible host interface (device ID 0x9D3A) holding Word at 0x40.
  static void Visible(Machine &M, UINT32 Word);
  // A hidden host interface (its device ID reads 0xFFFF) and, when given,
  // the status HOB with these data bytes (the word little-endian first).
  static void Hidden(Machine &M, std::optional<Bytes> HobData);
  static Bytes WordBytes(UINT32 Word);
};

// ME_UNLOCK_PERMISSION_PROTOCOL: slot 0, no arguments, a BOOLEAN back.
class MeUnlockPermissionStandIn : public Device, public LatestInstalled<MeUnlockPermissionStandIn> {
 public:
  explicit MeUnlockPermissionStandIn(bool Permitted) : Permitted(Permitted) {}
  void Install(Machine &M) override;

  bool Permitted;
  // Installs the protocol with a null interface, as a broken platform
  // driver might.
  bool NullInterface = false;
  unsigned Calls = 0;

 private:
  static BOOLEAN EFIAPI IsUnlockPermitted();
  VOID *Table_[1] = {};
};

}  // namespace sim

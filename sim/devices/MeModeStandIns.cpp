/** @file
  The ME status word and the unlock permission protocol.
**/
#include "MeModeStandIns.h"

namespace sim {

namespace {

// E212D565-7DAA-4557-9672-0D485B41046B
constexpr EFI_GUID kMeStatusHobGuid = {0xE212D565, 0x7DAA, 0x4557, {0x96, 0x72, 0x0D, 0x48, 0x5B, 0x41, 0x04, 0x6B}};
// 7EC26682-7FBC-4E1B-A2FD-8F9131AFE42E
constexpr EFI_GUID kUnlockPermissionGuid = {0x7EC26682, 0x7FBC, 0x4E1B, {0xA2, 0xFD, 0x8F, 0x91, 0x31, 0xAF, 0xE4, 0x2E}};

constexpr UINT8 HECI_BUS = 0, HECI_DEVICE = 0x16, HECI_FUNCTION = 0;
constexpr UINT16 HECI_DEVICE_ID = 0x9D3A;
constexpr UINTN STATUS_OFFSET = 0x40;

}  // namespace

Bytes MeStatusWord::WordBytes(UINT32 Word) {
  return {static_cast<uint8_t>(Word), static_cast<uint8_t>(Word >> 8), static_cast<uint8_t>(Word >> 16),
          static_cast<uint8_t>(Word >> 24)};
}

void MeStatusWord::Visible(Machine &M, UINT32 Word) {
  // Vendor 8086, the host interface's device ID, class 07/80 (another
  // communication controller); the status word at 0x40.
  M.Pci().Plug({0, HECI_BUS, HECI_DEVICE, HECI_FUNCTION},
               {0x86, 0x80, static_cast<uint8_t>(HECI_DEVICE_ID), static_cast<uint8_t>(HECI_DEVICE_ID >> 8), 0, 0, 0, 0,
                0, 0x00, 0x80, 0x07});
  M.Pci().SetConfig32(HECI_BUS, HECI_DEVICE, HECI_FUNCTION, STATUS_OFFSET, Word);
}

void MeStatusWord::Hidden(Machine &M, std::optional<Bytes> HobData) {
  // A hidden function answers no configuration cycle: the model has no
  // device there, so its registers read all ones.
  if (HobData) {
    M.Hobs().AddGuidHob(kMeStatusHobGuid, *HobData);
  }
}

void MeUnlockPermissionStandIn::Install(Machine &M) {
  MakeLatest();
  Table_[0] = reinterpret_cast<VOID *>(&IsUnlockPermitted);
  M.InstallProtocol(nullptr, kUnlockPermissionGuid, NullInterface ? nullptr : Table_);
}

BOOLEAN EFIAPI MeUnlockPermissionStandIn::IsUnlockPermitted() {
  MeUnlockPermissionStandIn &Self = Latest("MeUnlockPermission.IsUnlockPermitted");
  Self.Calls++;
  Machine::Current().Record("MeUnlockPermission.IsUnlockPermitted");
  return Self.Permitted ? TRUE : FALSE;
}

}  // namespace sim

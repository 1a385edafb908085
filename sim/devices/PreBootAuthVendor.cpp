/** @file
  The pre-boot authentication vendor's launch and data protocols.
**/
#include "sim/devices/PreBootAuthVendor.h"

#include <cstring>

namespace sim {

namespace {

// FEA2BC49-33D1-4D3C-9B22-8B0D4A79819B and DC6FB3A7-45C9-6444-FCDE-379C56AD387B
constexpr EFI_GUID LAUNCH_GUID = {0xFEA2BC49, 0x33D1, 0x4D3C, {0x9B, 0x22, 0x8B, 0x0D, 0x4A, 0x79, 0x81, 0x9B}};
constexpr EFI_GUID DATA_GUID = {0xDC6FB3A7, 0x45C9, 0x6444, {0xFC, 0xDE, 0x37, 0x9C, 0x56, 0xAD, 0x38, 0x7B}};

using LaunchFunction = EFI_STATUS(EFIAPI *)(const CHAR16 *, VOID *, UINT32);
using GetDataFunction = EFI_STATUS(EFIAPI *)(VOID **, UINTN *);

}  // namespace

void PreBootAppLaunchStandIn::Install(Machine &M) {
  // Launch receives no This pointer and finds its object through Latest, so each Install has to
  // register it anew.
  MakeLatest();
  // The inner cast checks Launch against the expected signature before the outer one discards the
  // type.
  Table_[0] = reinterpret_cast<VOID *>(static_cast<LaunchFunction>(&Launch));
  M.InstallProtocol(nullptr, LAUNCH_GUID, Table_);
}

EFI_STATUS EFIAPI PreBootAppLaunchStandIn::Launch(const CHAR16 *Path, VOID *Data, UINT32 Size) {
  Machine &M = Machine::Current();
  PreBootAppLaunchStandIn &Self = Latest("PreBootAppLaunch.Launch");
  PreBootLaunchCall Call;
  Call.Path = WideString(Path);
  Call.Size = Size;
  Call.Tpl = M.Events().CurrentTpl();
  PreBootAppDataStandIn *Provider = PreBootAppDataStandIn::LatestOrNull();
  // With a provider, pointer and size must both equal what GetData last handed out; null and zero
  // match if it has handed out nothing this boot. Without a provider, null and zero are expected.
  Call.DataIsTheBlock = Provider != nullptr ? Data == Provider->HandedOut && Size == Provider->HandedOutSize
                                            : Data == nullptr && Size == 0;
  // The bytes are copied only for a matching block, whose length is known; any other pointer is
  // never read.
  if (Data != nullptr && Call.DataIsTheBlock) {
    Call.Data.assign(static_cast<UINT8 *>(Data), static_cast<UINT8 *>(Data) + Size);
  }
  M.Record("PreBootAppLaunch.Launch", Utf8(Call.Path));
  // Stored before WhileRunning, so that the callback already finds this call in Calls.
  Self.Calls.push_back(Call);
  if (Self.WhileRunning) {
    Self.WhileRunning(M);
  }
  return Self.Result;
}

void PreBootAppDataStandIn::Install(Machine &M) {
  MakeLatest();
  // Forgets the block of the previous boot, so that Launch cannot match a stale pointer.
  HandedOut = nullptr;
  HandedOutSize = 0;
  Table_[6] = reinterpret_cast<VOID *>(static_cast<GetDataFunction>(&GetData));
  M.InstallProtocol(nullptr, DATA_GUID, Table_);
}

EFI_STATUS EFIAPI PreBootAppDataStandIn::GetData(VOID **Buffer, UINTN *Size) {
  Machine &M = Machine::Current();
  PreBootAppDataStandIn &Self = Latest("PreBootAppData.GetData");
  M.Record("PreBootAppData.GetData");
  // Counts refused and failed calls as well.
  Self.Calls++;
  if (Buffer == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Block = M.AllocateForCaller(Self.Block_.size(), "PreBootAppData");
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Block, Self.Block_.data(), Self.Block_.size());
  M.Pool().WatchFree(Block);
  // Remembered for Launch to compare with; a second GetData replaces it, and the earlier block no
  // longer matches.
  Self.HandedOut = Block;
  Self.HandedOutSize = Self.Block_.size();
  *Buffer = Block;
  *Size = Self.Block_.size();
  return EFI_SUCCESS;
}

}  // namespace sim

/** @file
  The legacy tests' board and the readers of what the driver stored.
**/
#include "LegacyBoard.h"

#include <cstring>

#include "bootmodel/PlatformBootLists.h"
#include "core/DriverGuids.h"
#include "core/DriverState.h"
#include "entry/ManageabilityEntry.h"
#include "legacy/LegacyOptionRefresh.h"
#include "support/OptionVariableNames.h"

namespace legacy_test {

// Puts each test on a simulated legacy board and turns the raw bytes of its variable store into
// numbers and options that tests can compare. The device members are copied from the board here,
// so they are null until SetUp has run. The Put helpers and the readers go straight to the
// simulated store, while StartDriver, Refresh and ConnectAll run code inside the machine.
void LegacyBoard::SetUp() {
  Board_ = std::make_unique<LegacyMachine>(Sim);
  Bios = Board_->Bios;
  Sata = Board_->Sata;
  Cd = Board_->Cd;
  Disk0 = Board_->Disk0;
}

void LegacyBoard::TearDown() {
  if (Sim.Booted()) {
    // The variables go first, so LoadPlatformBootLists below runs against a store that no longer
    // holds them.
    for (const char16_t *Name : {u"QV_UefiBootOrder", u"QV_LegacyBootOrder", u"QV_BootOptions"}) {
      Sim.Variables().Remove(Name, gPlatformVendorGuid);
    }
    Sim.Run([] {
      LoadPlatformBootLists(TRUE);
      FreePool(gDriverState.LegacyBootOrder);
      gDriverState.LegacyBootOrder = nullptr;
    });
  }
  // The base class comes last because the lists must be freed before its leak check.
  sim::MachineTest::TearDown();
}

void LegacyBoard::ConnectAll() {
  Sim.Run([] {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles))) {
      return;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      gBS->ConnectController(Handles[Index], nullptr, nullptr, FALSE);
    }
    gBS->FreePool(Handles);
  });
}

void LegacyBoard::StartDriver() {
  Sim.Boot();
  sim::RunResult Result = Sim.RunEntryPoint(ManageabilityEntryPoint);
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(Result.Returned) << "the entry point did not return";
}

void LegacyBoard::Refresh() {
  sim::RunResult Result = Sim.Run([] { return LegacyBootOptionRefresh(); });
  ASSERT_TRUE(Result.Returned);
}

Bytes LegacyBoard::VariableBytes(const std::u16string &Name, const EFI_GUID &Guid) {
  auto Found = Sim.Variables().Find(Name, Guid);
  // An absent variable and an empty one look the same to the caller.
  return Found ? Found->Data : Bytes{};
}

std::vector<UINT16> LegacyBoard::BootOrder() {
  Bytes Data = VariableBytes(u"BootOrder", gEfiGlobalVariableGuid);
  std::vector<UINT16> Numbers;
  // Entries are little-endian pairs, so the bytes 15 00 give 0x0015. An odd trailing byte is
  // dropped.
  for (size_t Offset = 0; Offset + 1 < Data.size(); Offset += 2) {
    Numbers.push_back(static_cast<UINT16>(Data[Offset] | (Data[Offset + 1] << 8)));
  }
  return Numbers;
}

StoredOption LegacyBoard::Option(UINT16 Number) {
  Bytes Image = VariableBytes(BootOptionName(Number), gEfiGlobalVariableGuid);
  EXPECT_FALSE(Image.empty()) << "Boot" << Number << " is absent";
  return Image.empty() ? StoredOption{} : ParseOption(Image);
}

bool LegacyBoard::OptionExists(UINT16 Number) {
  return Sim.Variables().Exists(BootOptionName(Number), gEfiGlobalVariableGuid);
}

void LegacyBoard::PutOption(UINT16 Number, const StoredOption &Option) {
  Sim.Variables().Put(BootOptionName(Number), gEfiGlobalVariableGuid, 7, OptionImage(Option));
}

void LegacyBoard::PutBootOrder(const std::vector<UINT16> &Numbers) {
  Bytes Data;
  for (UINT16 Number : Numbers) {
    Data.push_back(static_cast<UINT8>(Number));
    Data.push_back(static_cast<UINT8>(Number >> 8));
  }
  Sim.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, Data);
}

std::vector<std::pair<UINT16, std::u16string>> LegacyBoard::LegacyOptions() {
  std::vector<std::pair<UINT16, std::u16string>> Out;
  for (UINT16 Number : BootOrder()) {
    // BootOrder may name options that are not stored; skipping them avoids the test failure that
    // Option() records for an absent one.
    if (!OptionExists(Number)) {
      continue;
    }
    StoredOption Stored = Option(Number);
    // A device path starts with its type and subtype; 0x05, 0x01 is a BIOS Boot Specification
    // node.
    if (!Stored.Path.empty() && Stored.Path[0] == 0x05 && Stored.Path[1] == 0x01) {
      Out.emplace_back(Number, Stored.Description);
    }
  }
  return Out;
}

}  // namespace legacy_test

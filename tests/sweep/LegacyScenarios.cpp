/** @file
  The legacy scenarios, swept with every operation failing in turn and with
  the power lost after every non-volatile write: the legacy options kept in
  step with a BBS table that changes over three boots, and legacy boots of
  a CD and of a managed disk with its group.
**/
#include <memory>

#include "BootManagerPlay.h"
#include "Sweep.h"
#include "bootmodel/BootEntry.h"
#include "core/DriverGuids.h"
#include "core/DriverState.h"
#include "support/LegacyMachine.h"
#include "support/OptionVariableNames.h"

namespace sweep {
namespace {

using legacy_test::BbsNode;
using legacy_test::LegacyMachine;
using legacy_test::LegacyPath;
using legacy_test::OptionImage;
using legacy_test::PlatformList;
using legacy_test::StoredOption;

constexpr UINT32 kManaged = 0x1;
constexpr UINT32 kFixed = 0x10;
constexpr UINT32 kGroup = 0x00001800;
constexpr UINT16 kDoNotBoot = 0xFFFC;

void PutOption(sim::Machine &M, UINT16 Number, const StoredOption &Option) {
  M.Variables().Put(BootOptionName(Number), gEfiGlobalVariableGuid, 7, OptionImage(Option));
}

void PutBootOrder(sim::Machine &M, const std::vector<UINT16> &Numbers) {
  sim::Bytes Data;
  for (UINT16 Number : Numbers) {
    Data.push_back(static_cast<UINT8>(Number));
    Data.push_back(static_cast<UINT8>(Number >> 8));
  }
  M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, Data);
}

// The legacy option the refresh builds for a SATA entry with no strings
// but the manufacturer's.
StoredOption SataOption(const std::string &Text, UINT16 Port, UINT16 Index, UINT32 Flags) {
  return {1, sim::Utf16(Text), LegacyPath(BbsNode(2, 0, Text), legacy_test::SataDiskPath(Port)),
          {static_cast<UINT8>(Index), 0}, Flags};
}

void BootRefreshAndRelease(sim::Machine &M) {
  BootAndRefresh(M);
  ReleaseDriverLifeBlocks(M);
}

// A boot in which the legacy options are refreshed on their own, as the
// end of the boot option refresh refreshes them.
void BootAndRefreshLegacy(sim::Machine &M) {
  StartDriver(M);
  M.Run([] { return gDriverState.LegacyOptionRefresh(); });
}

// A legacy BIOS with the two SATA disks, the CD drive, an NVMe namespace
// and the network controller, and stored options of every kind the refresh
// decides about: a managed active option of a disk that is gone (with its
// backup), a managed inactive one (deleted), an unmanaged disk whose entry
// moved to another index (it follows), and one past the table (deleted
// with its entry of QV_LegacyBootOrder). Then the first disk takes a new
// name (its unmanaged option is replaced) and the network device another
// (its option keeps its number), and a third refresh finds nothing to do.
// The boot after an interrupted run refreshes every option.
Scenario LegacyRefresh() {
  return {"legacy-refresh",
          [](sim::Machine &M) {
            InstallFullBootPathMarker(M);
            auto Board = std::make_shared<LegacyMachine>(M);
            Board->Bios->AddEntry(Board->SataEntry(0, "Disk Zero"));
            Board->Bios->AddEntry(Board->SataEntry(1, "DVD Drive", 3));
            Board->Bios->AddEntry(Board->SataEntry(2, "Disk Two"));
            Board->Bios->AddEntry(Board->NvmeEntry(1, "NVMe One"));
            Board->PadTo(22);
            Board->Bios->AddEntry(Board->NetworkEntry("Boot Agent"));
            StoredOption Gone = SataOption("Old Disk", 0, 5, kManaged | kFixed);
            PutOption(M, 5, Gone);
            M.Variables().Put(u"Boot00000005", legacy_test::kVendorGuid, 7, OptionImage(Gone));
            StoredOption Inactive = SataOption("Spare Disk", 2, 6, kManaged | kFixed);
            Inactive.Attributes = 0;
            PutOption(M, 6, Inactive);
            PutOption(M, 7, SataOption("Disk Two", 2, 4, kFixed));
            PutOption(M, 8, SataOption("Far Disk", 0, 30, kFixed));
            PutBootOrder(M, {5, 6, 7, 8});
            M.Variables().Put(u"QV_LegacyBootOrder", legacy_test::kVendorGuid, 7,
                              PlatformList({5, 6, 7, 8}, {4, 3, 2, 1}));
            BootStep Rename = [Board](sim::Machine &B) {
              Board->SetMfg(Board->Bios->Entries[0], "Disk Zero Two");
              Board->SetMfg(Board->Bios->Entries[22], "Boot Agent Two");
              BootAndRefreshLegacy(B);
            };
            return std::vector<BootStep>{BootAndRefreshLegacy, Rename, BootAndRefreshLegacy};
          },
          BootRefreshAndRelease};
}

// Boots stored option Number as the boot manager does and checks what the
// legacy BIOS was handed: the chosen entry first, a forbidden entry never
// given a priority, and a boot that reports success handed over.
BootStep BootLegacy(std::shared_ptr<LegacyMachine> Board, UINT16 Number, UINT16 ChosenIndex, UINT16 ForbiddenIndex) {
  return [Board, Number, ChosenIndex, ForbiddenIndex](sim::Machine &M) {
    StartDriver(M);
    ConnectEverything(M);
    size_t CallsBefore = Board->Bios->LegacyBootCalls.size();
    EFI_STATUS Status = EFI_NOT_STARTED;
    BootOneOption(M, [Number](BOOT_ENTRY *Entry) { return ReadBootOptionByNumber(Number, Entry); }, &Status);
    ReleaseDriverLifeBlocks(M);
    const auto &Calls = Board->Bios->LegacyBootCalls;
    for (size_t Call = CallsBefore; Call < Calls.size(); Call++) {
      const std::vector<UINT16> &Priorities = Calls[Call].Priorities;
      Expect(Priorities.at(ChosenIndex) == 0, "the chosen entry is not first");
      Expect(Priorities.at(ForbiddenIndex) >= kDoNotBoot, "a forbidden entry may boot");
    }
    if (!EFI_ERROR(Status)) {
      Expect(Calls.size() == CallsBefore + 1, "a legacy boot reported as done without LegacyBoot");
    }
  };
}

// Four legacy options in BootOrder: a disk the platform forbids first, a
// managed disk with its group member, and the CD drive with a bootable
// disc. The CD boots in the first boot (the managed disk and its member
// follow it), the managed disk in the second (its member right after it).
Scenario LegacyBoot() {
  return {"legacy-boot",
          [](sim::Machine &M) {
            InstallFullBootPathMarker(M);
            auto Board = std::make_shared<LegacyMachine>(M);
            Board->Bios->LegacyBootStatus = EFI_SUCCESS;
            Board->Bios->AddEntry(Board->SataEntry(0, "Disk Zero"));
            Board->Bios->AddEntry(Board->SataEntry(1, "DVD Drive", 3));
            Board->Bios->AddEntry(Board->NvmeEntry(1, "NVMe One"));
            Board->Bios->AddEntry(Board->SataEntry(2, "Disk Two"));
            PutOption(M, 0x10, SataOption("Disk Zero", 0, 0, kManaged | kGroup | kFixed));
            PutOption(M, 0x11, {1, u"DVD Drive", LegacyPath(BbsNode(3, 0, "DVD Drive"), legacy_test::SataDiskPath(1)),
                                {1, 0}, 0x08});
            PutOption(M, 0x12, {1, u"NVMe One", LegacyPath(BbsNode(2, 0, "NVMe One"), legacy_test::NvmePath(1)),
                                {2, 0}, kFixed});
            PutOption(M, 0x13, SataOption("Disk Two", 2, 3, kManaged | kGroup | kFixed));
            PutBootOrder(M, {0x12, 0x10, 0x11, 0x13});
            sim::Bytes Allowed(8, 0);
            Allowed[4] = 1;
            Allowed[5] = 1;
            M.Variables().Put(u"QV_BootOptions", legacy_test::kVendorGuid, 7, Allowed);
            M.Variables().Put(u"QV_UefiBootOrder", legacy_test::kVendorGuid, 7, PlatformList({}, {}));
            M.Variables().Put(u"QV_LegacyBootOrder", legacy_test::kVendorGuid, 7,
                              PlatformList({0x10, 0x11, 0x12, 0x13}, {1, 2, 3, 4}, -1, {1, 1, 0, 1}));
            return std::vector<BootStep>{BootLegacy(Board, 0x11, 1, 2), BootLegacy(Board, 0x10, 0, 2)};
          },
          BootRefreshAndRelease};
}

TEST(LegacySweep, RefreshWithEveryOperationFailingInTurn) { RunFaultInjectionSweep(LegacyRefresh()); }
TEST(LegacySweep, RefreshWithThePowerLostAfterEveryWrite) { RunPowerLossSweep(LegacyRefresh()); }
TEST(LegacySweep, BootWithEveryOperationFailingInTurn) { RunFaultInjectionSweep(LegacyBoot()); }
TEST(LegacySweep, BootWithThePowerLostAfterEveryWrite) { RunPowerLossSweep(LegacyBoot()); }

}  // namespace
}  // namespace sweep

/** @file
  The two sweeps and the checks made after every run.
**/
#include "Sweep.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bootexec/BootOption.h"
#include "core/DriverState.h"
#include "entry/ManageabilityEntry.h"
#include "paths/DevicePathConnect.h"
#include "refresh/BootOptionRefresh.h"
#include "sim/MachineTest.h"

namespace sweep {
namespace {

constexpr EFI_GUID kGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr EFI_GUID kPlatformVendorGuid = {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};
constexpr EFI_GUID kSecureBootEnableGuid = {0xF0A30BC7, 0xAF08, 0x4556, {0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44}};

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

bool IsBootOptionName(const std::u16string &Name) {
  if (Name.size() != 8 || Name.compare(0, 4, u"Boot") != 0) {
    return false;
  }
  for (size_t Index = 4; Index < 8; Index++) {
    char16_t C = Name[Index];
    if (!((C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'F'))) {
      return false;
    }
  }
  return true;
}

bool IsBackupName(const std::u16string &Name) {
  return Name.size() == 12 && Name.compare(0, 8, u"Boot0000") == 0 && IsBootOptionName(u"Boot" + Name.substr(8));
}

// What identifies an option: its device path (after the attributes, the
// path length and the description), whatever number, name or platform
// flags it has; a device named by a fallback description is the same one.
sim::Bytes Identity(const sim::Bytes &Image) {
  if (Image.size() < 6) {
    return Image;
  }
  size_t PathLength = Image[4] | (Image[5] << 8);
  size_t Offset = 6;
  while (Offset + 1 < Image.size() && (Image[Offset] != 0 || Image[Offset + 1] != 0)) {
    Offset += 2;
  }
  size_t Start = std::min(Image.size(), Offset + 2);
  size_t End = std::min(Image.size(), Start + PathLength);
  return sim::Bytes(Image.begin() + static_cast<std::ptrdiff_t>(Start), Image.begin() + static_cast<std::ptrdiff_t>(End));
}

// Whether Run's store holds an option (or a backup) that is Image's option.
bool HoldsOption(sim::Machine &Run, const sim::Bytes &Image) {
  sim::Bytes Wanted = Identity(Image);
  for (const sim::Variable &Var : Run.Variables().All()) {
    bool Option = SameGuid(Var.Guid, kGlobalVariableGuid) && IsBootOptionName(Var.Name);
    bool Backup = SameGuid(Var.Guid, kPlatformVendorGuid) && IsBackupName(Var.Name);
    if ((Option || Backup) && Identity(Var.Data) == Wanted) {
      return true;
    }
  }
  return false;
}

std::optional<UINT8> SecureBootOf(sim::Machine &M) {
  auto Found = M.Variables().Find(u"SecureBootEnable", kSecureBootEnableGuid);
  if (!Found || Found->Data.empty()) {
    return std::nullopt;
  }
  return Found->Data[0];
}

std::string Narrow(const std::u16string &Text) { return std::string(Text.begin(), Text.end()); }

// A scenario's boots, each run to its end (a reset or power loss included).
void RunSteps(sim::Machine &M, const std::vector<BootStep> &Steps) {
  for (const BootStep &Step : Steps) {
    Step(M);
  }
}

struct Injection {
  std::string Service;
  EFI_STATUS Status;
};

// The operations that fail, with the statuses the firmware really gives.
// A protocol lookup that fails is a driver that is not there (LocateProtocol);
// HandleProtocol on a handle the firmware has just listed with the protocol
// does not fail on real firmware, so it is not swept.
const std::vector<Injection> kInjections = {
    {"GetVariable", EFI_DEVICE_ERROR},        {"SetVariable", EFI_OUT_OF_RESOURCES},
    {"SetVariable", EFI_DEVICE_ERROR},        {"SetVariable", EFI_WRITE_PROTECTED},
    {"BlockIo.ReadBlocks", EFI_DEVICE_ERROR}, {"LocateProtocol", EFI_NOT_FOUND},
};

// The findings of the scenario's own checks in the run going on.
unsigned RunFindings = 0;

// A run's own findings and those of the scenario's check.
unsigned ScenarioFindings(const Scenario &S, sim::Machine &M, bool AfterNextBoot) {
  if (S.Check) {
    S.Check(M, AfterNextBoot);
  }
  unsigned Found = RunFindings;
  RunFindings = 0;
  return Found;
}

}  // namespace

void InstallFullBootPathMarker(sim::Machine &M) {
  static constexpr EFI_GUID kMarker = {0x43B3C11F, 0x2B67, 0x4261, {0xAE, 0x45, 0x7B, 0x81, 0xD2, 0x31, 0x00, 0x67}};
  M.OnBoot([](sim::Machine &B) { B.InstallProtocol(nullptr, kMarker, nullptr); });
}

void StartDriver(sim::Machine &M) {
  M.Boot();
  M.RunEntryPoint(ManageabilityEntryPoint);
}

// The boot manager's own connection is another driver's work: a failure in
// it is a device that did not come up, which the refresh rightly takes for
// absent, so nothing fails in it.
void BootAndRefresh(sim::Machine &M) {
  StartDriver(M);
  M.PauseFaults(true);
  M.Run(ConnectAllControllers);
  M.PauseFaults(false);
  M.Run(RefreshBootOptions);
}

sim::RunResult BootOneOption(sim::Machine &M, const std::function<EFI_STATUS(BOOT_ENTRY *Entry)> &Fill,
                             EFI_STATUS *Status) {
  *Status = EFI_NOT_STARTED;
  return M.Run([&] {
    BOOT_ENTRY Entry = {};
    if (EFI_ERROR(Fill(&Entry))) {
      return;
    }
    BootOption(&Entry);
    *Status = Entry.BootStatus;
    FreePool(Entry.BootExitData);
    FreeBootEntry(&Entry);
  });
}

void ReleaseDriverLifeBlocks(sim::Machine &M) {
  if (!M.Booted()) {
    return;
  }
  M.Run([] {
    PLATFORM_BOOT_LISTS &Lists = gDriverState.PlatformBootLists;
    for (STORED_LIST *List : {&Lists.Legacy, &Lists.Uefi, &Lists.Options}) {
      FreePool(List->Data);
      *List = {};
    }
    Lists.Loaded = FALSE;
    FreePool(gDriverState.LegacyBootOrder);
    gDriverState.LegacyBootOrder = nullptr;
  });
}

bool Expect(bool Holds, const std::string &What) {
  EXPECT_TRUE(Holds) << What;
  RunFindings += Holds ? 0 : 1;
  return Holds;
}

unsigned CheckStore(sim::Machine &Clean, sim::Machine &Run, bool OrderMustBeReadable,
                    const std::function<bool(const sim::Bytes &Option)> &MadeOnTheWay) {
  unsigned Findings = 0;
  for (const sim::Variable &Var : Clean.Variables().All()) {
    if (!SameGuid(Var.Guid, kGlobalVariableGuid) || !IsBootOptionName(Var.Name) ||
        (MadeOnTheWay && MadeOnTheWay(Var.Data))) {
      continue;
    }
    bool Kept = HoldsOption(Run, Var.Data);
    EXPECT_TRUE(Kept) << Narrow(Var.Name) << " lost with its backup";
    Findings += Kept ? 0 : 1;
  }
  if (SecureBootOf(Clean) == 1) {
    bool On = SecureBootOf(Run) != 0;
    EXPECT_TRUE(On) << "Secure Boot left off";
    Findings += On ? 0 : 1;
  }
  if (OrderMustBeReadable) {
    auto Order = Run.Variables().Find(u"BootOrder", kGlobalVariableGuid);
    for (size_t Offset = 0; Order && Offset + 1 < Order->Data.size(); Offset += 2) {
      char Name[9];
      std::snprintf(Name, sizeof(Name), "Boot%02X%02X", Order->Data[Offset + 1], Order->Data[Offset]);
      bool Readable = Run.Variables().Exists(std::u16string(Name, Name + 8), kGlobalVariableGuid);
      EXPECT_TRUE(Readable) << "BootOrder names " << Name << ", which is not there";
      Findings += Readable ? 0 : 1;
    }
  }
  return Findings;
}

void RunFaultInjectionSweep(const Scenario &S) {
  RunFindings = 0;
  sim::Machine Clean;
  RunSteps(Clean, S.Build(Clean));
  sim::ExpectNoLeaks(Clean);
  const uint64_t Allocations = Clean.Pool().Attempts();

  uint64_t Points = Allocations, Runs = 0;
  unsigned Findings = ScenarioFindings(S, Clean, false);
  for (uint64_t Number = 1; Number <= Allocations; Number++) {
    SCOPED_TRACE(S.Name + ": allocation #" + std::to_string(Number) + " failing");
    sim::Machine M;
    M.Pool().FailAllocation(Number);
    RunSteps(M, S.Build(M));
    Findings += sim::ExpectNoLeaks(M) ? 0 : 1;
    Findings += CheckStore(Clean, M, false, S.MadeOnTheWay);
    Findings += ScenarioFindings(S, M, false);
    Runs++;
  }
  for (const Injection &Fault : kInjections) {
    const uint64_t Calls = Clean.Trace().Count(Fault.Service);
    Points += Calls;
    for (uint64_t Number = 1; Number <= Calls; Number++) {
      SCOPED_TRACE(S.Name + ": " + Fault.Service + " #" + std::to_string(Number) + " failing with " +
                   std::to_string(Fault.Status & 0xFF));
      sim::Machine M;
      M.FailCall(Fault.Service, Number, Fault.Status);
      RunSteps(M, S.Build(M));
      Findings += sim::ExpectNoLeaks(M) ? 0 : 1;
      Findings += CheckStore(Clean, M, false, S.MadeOnTheWay);
      Findings += ScenarioFindings(S, M, false);
      Runs++;
    }
  }
  std::printf("sweep %s: %llu injection points, %llu runs, %u findings\n", S.Name.c_str(),
              static_cast<unsigned long long>(Points), static_cast<unsigned long long>(Runs), Findings);
}

void RunPowerLossSweep(const Scenario &S) {
  RunFindings = 0;
  sim::Machine Clean;
  RunSteps(Clean, S.Build(Clean));
  S.NextBoot(Clean);
  const uint64_t Writes = Clean.Variables().NonVolatileWrites();

  uint64_t Runs = 0;
  unsigned Findings = ScenarioFindings(S, Clean, true);
  // Cut after write k is the store as it is right before write k + 1.
  for (uint64_t Cut = 1; Cut <= Writes; Cut++) {
    SCOPED_TRACE(S.Name + ": power lost after non-volatile write #" + std::to_string(Cut));
    sim::Machine M;
    std::vector<BootStep> Steps = S.Build(M);
    M.CutPowerAfterNonVolatileWrites(Cut);
    size_t Step = 0;
    for (; Step < Steps.size(); Step++) {
      Steps[Step](M);
      if (!M.Resets().empty() && M.Resets().back().PowerLoss) {
        break;
      }
    }
    M.CutPowerAfterNonVolatileWrites(0);
    for (Step++; Step < Steps.size(); Step++) {
      Steps[Step](M);
    }
    S.NextBoot(M);
    Findings += CheckStore(Clean, M, true, S.MadeOnTheWay);
    Findings += ScenarioFindings(S, M, true);
    Runs++;
  }
  std::printf("power-loss %s: %llu non-volatile writes, %llu runs, %u findings\n", S.Name.c_str(),
              static_cast<unsigned long long>(Writes), static_cast<unsigned long long>(Runs), Findings);
}

}  // namespace sweep

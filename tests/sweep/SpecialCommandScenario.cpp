/** @file
  The boots the management engine asks for by special command, swept with
  every operation failing in turn and with the power lost after every
  non-volatile write: a machine with a fixed SATA disk, a USB stick and a
  network boot client, each with its option listed in the platform's UEFI
  boot list, is asked for a hard-drive boot (the fixed disk's
  loader starts), a CD/DVD boot (the removable stick's default loader
  starts after a Space key press) and a network boot (the boot client's
  image starts), each command a scenario of its own: the boot manager calls
  the refresh hook, which refreshes the options and carries the command
  out, and the boot after the request refreshes.
**/
#include <memory>

#include "BootManagerPlay.h"
#include "sim/devices/BootDeviceStandIns.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/LoadFileDevice.h"
#include "sim/devices/MeDrivers.h"
#include "sim/devices/StorageController.h"
#include "sim/devices/UsbHostController.h"
#include "support/BootOptionMachine.h"
#include "support/RefreshBoard.h"

namespace sweep {
namespace {

using sim::path::Build;
using sim::path::PciNode;
using sim::path::PciRoot;

constexpr UINT8 kHardDrive = 2, kCdDvd = 5, kNetwork = 1;
const std::string kStickLoader = "stick BOOTX64.EFI", kNetworkImage = "network image";

struct Board {
  sim::BootManagerHooks *Hooks = nullptr;
  sim::AsfServiceStandIn *Asf = nullptr;
  sim::NetworkBootPrepareStandIn *Prepare = nullptr;
  std::shared_ptr<std::vector<LoaderStart>> Starts;
};

void PutOption(sim::Machine &M, const std::u16string &Name, const std::u16string &Description, const sim::Bytes &Path) {
  M.Variables().Put(Name, gEfiGlobalVariableGuid, 7, refresh_test::LoadOptionImage(1, Description, Path, {}, std::nullopt));
}

// The fixed disk at Pci(0x17,0) with its loader (Boot0001), the USB stick
// on port 3 of the xHCI controller at Pci(0x14,0) (Boot0002), the network
// boot client at Pci(0x1F,6) (Boot0003), listed in that order in BootOrder
// and in the platform's UEFI list; the ME's drivers and the boot manager.
Board AddBoard(sim::Machine &M) {
  Board B;
  B.Starts = std::make_shared<std::vector<LoaderStart>>();
  InstallFullBootPathMarker(M);
  B.Hooks = &M.Add<sim::BootManagerHooks>();
  M.Add<sim::MeBootRequestStandIn>();
  B.Asf = &M.Add<sim::AsfServiceStandIn>();
  B.Prepare = &M.Add<sim::NetworkBootPrepareStandIn>();

  AddVendorDisk(M, B.Starts);

  auto &Usb = M.Add<sim::UsbHostController>(sim::XhciFunction("USB controller", 0x14, 0));
  sim::UsbFunction Stick = sim::UsbFunction::Make("usb stick", 3, 0x0781, 0x5567, 0, 0x08, 0x06, 0x50);
  Stick.Disk = std::make_shared<sim::Medium>();
  Stick.Disk->Data.assign(64 * 512, 0);
  Stick.Disk->Removable = true;
  auto StickVolume = std::make_shared<sim::FileTree>();
  sim::Bytes StickLoader = boot_test::LoaderImage(2);
  StickVolume->AddFile(u"\\EFI\\BOOT\\BOOTX64.EFI", StickLoader);
  Stick.Disk->Volumes[0] = StickVolume;
  Usb.Plug(std::move(Stick));
  RegisterLoader(M, kStickLoader, StickLoader, B.Starts);
  PutOption(M, u"Boot0002", u"USB stick", Build({PciRoot(), PciNode(0x14, 0), sim::UsbNode(3, 0)}));

  sim::Bytes Client = Build({PciRoot(), PciNode(0x1F, 6), sim::MacNode(0x31), sim::Ipv4Node()});
  sim::Bytes NetworkImage = boot_test::LoaderImage(3);
  M.Add<sim::LoadFileDevice>("network boot client", Client, NetworkImage);
  RegisterLoader(M, kNetworkImage, NetworkImage, B.Starts);
  PutOption(M, u"Boot0003", u"PXE IPv4", Client);

  M.Variables().Put(u"BootOrder", gEfiGlobalVariableGuid, 7, {1, 0, 2, 0, 3, 0});
  M.Variables().Put(u"QV_UefiBootOrder", gPlatformVendorGuid, 7, boot_test::PlatformList({1, 2, 3}));
  M.Variables().Put(u"QV_LegacyBootOrder", gPlatformVendorGuid, 7, boot_test::PlatformList({}));
  M.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, 1});
  return B;
}

// The boot manager calls the refresh hook; only the command's device may
// start, under its own option, and the CD/DVD boot presses Space first.
Phase CommandPhase(sim::Machine &M, const Board &B, UINT8 Command, const std::string &Expected, UINT16 Number) {
  ConnectEverything(M);
  const size_t Before = B.Starts->size();
  const size_t KbcBefore = M.Kbc().Writes().size();
  std::optional<sim::RunResult> Hooked = CallRefreshHook(M, *B.Hooks);
  if (!Hooked) {
    return Phase::On;
  }
  for (size_t Index = Before; Index < B.Starts->size(); Index++) {
    const LoaderStart &Start = (*B.Starts)[Index];
    Expect(Start.Loader == Expected, Start.Loader + " started by special command " + std::to_string(Command));
    ExpectBootCurrentOrItsReport(M, Start);
    Expect(!Start.BootCurrent || *Start.BootCurrent == Number, Start.Loader + " started under another option");
    if (Command == kCdDvd) {
      Expect(Start.KbcWrites >= KbcBefore + 2, Start.Loader + " started without Space pressed");
    }
  }
  Phase After = Ended(M, *Hooked);
  if (After == Phase::On) {
    ReleaseDriverLifeBlocks(M);
  }
  return After;
}

BootStep Request(const Board &B, UINT8 Command, const std::string &Expected, UINT16 Number) {
  return [B, Command, Expected, Number](sim::Machine &M) {
    B.Asf->RequestBootOptions(Command);
    const size_t Before = B.Starts->size();
    const unsigned PreparedBefore = B.Prepare->Calls;
    PowerOn(M, [&](sim::Machine &On) { return CommandPhase(On, B, Command, Expected, Number); });
    if (Undisturbed(M)) {
      Expect(B.Starts->size() == Before + 1, "the undisturbed special command " + std::to_string(Command) +
                                                 " did not start its device's loader once");
      Expect(Command != kNetwork || B.Prepare->Calls == PreparedBefore + 1, "the network boot was not prepared");
    }
  };
}

// One command's boot, then the boot after the request, which refreshes.
Scenario SpecialCommand(const std::string &Name, UINT8 Command, const std::string &Expected, UINT16 Number) {
  return {Name,
          [=](sim::Machine &M) {
            Board B = AddBoard(M);
            BootStep Withdrawn = [B](sim::Machine &On) {
              B.Asf->Record = {};
              PowerOn(On, RefreshPhase);
            };
            return std::vector<BootStep>{Request(B, Command, Expected, Number), Withdrawn};
          },
          [](sim::Machine &M) { PowerOn(M, RefreshPhase); }};
}

Scenario HardDriveBoot() { return SpecialCommand("hard-drive-boot", kHardDrive, kVendorLoader, 1); }
Scenario CdDvdBoot() { return SpecialCommand("cd-dvd-boot", kCdDvd, kStickLoader, 2); }
Scenario NetworkBoot() { return SpecialCommand("network-boot", kNetwork, kNetworkImage, 3); }

// A test each, so that the three run side by side.
TEST(SpecialCommandSweep, HardDriveEveryOperationFailingInTurn) { RunFaultInjectionSweep(HardDriveBoot()); }
TEST(SpecialCommandSweep, HardDrivePowerLostAfterEveryWrite) { RunPowerLossSweep(HardDriveBoot()); }
TEST(SpecialCommandSweep, CdDvdEveryOperationFailingInTurn) { RunFaultInjectionSweep(CdDvdBoot()); }
TEST(SpecialCommandSweep, CdDvdPowerLostAfterEveryWrite) { RunPowerLossSweep(CdDvdBoot()); }
TEST(SpecialCommandSweep, NetworkEveryOperationFailingInTurn) { RunFaultInjectionSweep(NetworkBoot()); }
TEST(SpecialCommandSweep, NetworkPowerLostAfterEveryWrite) { RunPowerLossSweep(NetworkBoot()); }

}  // namespace
}  // namespace sweep

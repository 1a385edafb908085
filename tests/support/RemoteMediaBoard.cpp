/** @file
  The remote-media board's devices and stand-ins.
**/
#include "support/RemoteMediaBoard.h"

#include <memory>

#include "me/MeInterfaces.h"
#include "sim/devices/FileSystem.h"
#include "sim/devices/PlatformConfig.h"
#include "sim/devices/UsbHostController.h"

namespace remote_board {
namespace {

// Assembles the whole remote-media board on a machine before it boots, and lets a test switch the
// console's request on and off afterwards. The returned struct only points at devices added to the
// machine, so it must not outlive it.
constexpr UINT32 kSecureBootAttributes = 7;
constexpr EFI_GUID kOtherConfigBlock = {0x0C8A1B2E, 0x5D4F, 0x4A3B, {0x91, 0x2C, 0x7E, 0x6D, 0x5F, 0x4E, 0x3D, 0x2C}};

}  // namespace

void RemoteMediaBoard::RequestRemoteMedia(bool Requested) const {
  if (Requested) {
    // The request is visible in two places, the ASF record and the ME's answer, and both are
    // changed together so that they agree.
    Asf->RequestBootOptions(0);
  } else {
    Asf->Record = {};
  }
  MeRequest->Answer(sim::MeBootRequestStandIn::REMOTE_MEDIA, Requested);
}

RemoteMediaBoard AddRemoteMediaBoard(sim::Machine &M, const sim::Bytes &Loader) {
  RemoteMediaBoard Board;
  Board.Hooks = &M.Add<sim::BootManagerHooks>();
  Board.MeRequest = &M.Add<sim::MeBootRequestStandIn>();
  Board.Asf = &M.Add<sim::AsfServiceStandIn>();
  Board.Heci = &M.Add<sim::MeHostInterfaceStandIn>();
  // The other driver's block comes first, so the driver's own is found only by stepping past it.
  M.Add<sim::PlatformConfigStandIn>(sim::ConfigTable({sim::ConfigBlock(kOtherConfigBlock, 0, 48),
                                                      sim::ConfigBlock(sim::kManageabilityConfigBlockGuid,
                                                                       MGMT_CONFIG_WATCHDOG_ALLOWED)}));
  // The timeouts are 0x0258 = 600 for the operating system and 0x0078 = 120 for the BIOS.
  M.Hobs().AddGuidHob(sim::kManageabilityHobGuid, sim::ManageabilityHobData(0x06, 0x0258, 0x0078));
  Board.UsbStack = &M.Add<sim::UsbFilterRegistrationStandIn>();
  Board.Redirection = &M.Add<sim::PciDevice>(sim::StorageRedirectionFunction());
  M.Add<sim::PciDevice>(sim::LpcBridgeFunction(0xA141));  // the LPC bridge of a class-1 PCH
  // The platform is on its full boot path: the refresh is enabled.
  M.OnBoot([](sim::Machine &B) { B.InstallProtocol(nullptr, gFullBootPathMarkerGuid, nullptr); });
  M.Variables().Put(u"SecureBootEnable", gSecureBootEnableGuid, kSecureBootAttributes, {1});

  auto &Usb = M.Add<sim::UsbHostController>(sim::XhciFunction("USB controller", 0x14, 0));
  sim::UsbFunction Medium =
      sim::UsbFunction::Make("redirected medium", kRedirectionPort, 0x8086, 0x2A20, 0, 0x08, 0x06, 0x50, u"0001");
  // These are string indexes, and each must have an entry under the same index in Strings below.
  Medium.Device.StrManufacturer = 1;
  Medium.Device.StrProduct = 2;
  Medium.Strings[{0x0409, 1}] = u"Intel";
  Medium.Strings[{0x0409, 2}] = u"USBr CD/DVD";
  Medium.Disk = std::make_shared<sim::Medium>();
  Medium.Disk->Data.assign(64 * 512, 0);
  Medium.Disk->Removable = true;
  auto Tree = std::make_shared<sim::FileTree>();
  Tree->AddFile(u"\\EFI\\BOOT\\BOOTX64.EFI", Loader);
  // The volume sits under key 0, not 1 as on the partitioned disks, since the medium is 64 zeroed
  // blocks without a partition table.
  Medium.Disk->Volumes[0] = Tree;
  // Medium is moved away here, so it has to be fully described before this call.
  Usb.Plug(std::move(Medium));
  return Board;
}

}  // namespace remote_board

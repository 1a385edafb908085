/** @file
  The multi-step scenarios of the driver, each swept with every operation
  failing in turn and with the power lost after every non-volatile write:
  the remote-media Secure Boot switch over four boots, and the refresh of a
  loader option through its merge with its disk's option and the disk's
  reformatting.
**/
#include <memory>

#include "support/LoaderDisk.h"
#include "Sweep.h"
#include "sim/devices/BootDeviceStandIns.h"
#include "sim/devices/BootManagerHooks.h"
#include "sim/devices/MeDrivers.h"

namespace sweep {
namespace {

constexpr EFI_GUID kGlobalVariableGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr EFI_GUID kSecureBootEnableGuid = {0xF0A30BC7, 0xAF08, 0x4556, {0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44}};

// The remote console asks for a remote-media boot with Secure Boot on; the
// request is there for two boots and gone for the next two.
Scenario SecureBootSwitch() {
  return {"secure-boot-switch",
          [](sim::Machine &M) {
            M.Variables().Put(u"SecureBootEnable", kSecureBootEnableGuid, 7, {1});
            auto *Asf = &M.Add<sim::AsfServiceStandIn>();
            Asf->RequestBootOptions();
            auto *Me = &M.Add<sim::MeBootRequestStandIn>();
            Me->Answer(sim::MeBootRequestStandIn::REMOTE_MEDIA, true);
            BootStep Withdraw = [Asf, Me](sim::Machine &B) {
              Asf->Record = {};
              Me->Answer(sim::MeBootRequestStandIn::REMOTE_MEDIA, false);
              StartDriver(B);
            };
            return std::vector<BootStep>{StartDriver, StartDriver, Withdraw, StartDriver};
          },
          StartDriver};
}

constexpr UINT32 kSignature = 0x1EE7B007;
const std::u16string kLoader = u"\\EFI\\ubuntu\\shimx64.efi";

// A SATA disk with the loader on its EFI system partition and a RAM disk;
// the first refresh makes the disk's option, the installer then adds the
// loader as Boot0009, the second refresh merges the two, and after the disk
// is reformatted the third brings the disk's option back.
Scenario LoaderRefresh() {
  return {"loader-refresh",
          [](sim::Machine &M) {
            M.Add<sim::BootManagerHooks>().ReservedDescriptions = {std::nullopt, std::u16string(u"Reserved")};
            InstallFullBootPathMarker(M);
            M.Add<sim::StorageDrivers>();
            auto &Sata = M.Add<sim::StorageController>(sim::SataControllerFunction());
            auto Disk = std::make_shared<sim::Medium>();
            Disk->Data = loader_disk::DiskImage(kSignature);
            auto Tree = std::make_shared<sim::FileTree>();
            Tree->AddFile(kLoader, sim::Bytes(600, 0x90));
            Disk->Volumes[1] = Tree;
            Sata.Attach("disk", Disk);
            M.Add<sim::BootDevice>(sim::BootDeviceSpec{
                .Name = "ram disk",
                .Path = sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(0x1F, 5)}),
                .FileSystem = true});
            BootStep Install = [](sim::Machine &B) {
              B.Variables().Put(u"Boot0009", kGlobalVariableGuid, 7,
                                loader_disk::InstallerOption(kSignature, kLoader, u"ubuntu"));
              sim::Bytes Order = B.Variables().Find(u"BootOrder", kGlobalVariableGuid).value_or(sim::Variable{}).Data;
              Order.insert(Order.end(), {9, 0});
              B.Variables().Put(u"BootOrder", kGlobalVariableGuid, 7, Order);
              BootAndRefresh(B);
            };
            BootStep Reformat = [Disk](sim::Machine &B) {
              Disk->Data = loader_disk::DiskImage(0x0BADF00D);
              BootAndRefresh(B);
            };
            return std::vector<BootStep>{BootAndRefresh, Install, Reformat};
          },
          BootAndRefresh};
}

class Sweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(Sweep, EveryOperationFailingInTurn) { RunFaultInjectionSweep(GetParam()); }
TEST_P(Sweep, PowerLostAfterEveryWrite) { RunPowerLossSweep(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Scenarios, Sweep, ::testing::Values(SecureBootSwitch(), LoaderRefresh()),
                         [](const auto &Info) {
                           std::string Name = Info.param.Name;
                           for (char &C : Name) {
                             C = C == '-' ? '_' : C;
                           }
                           return Name;
                         });

}  // namespace
}  // namespace sweep

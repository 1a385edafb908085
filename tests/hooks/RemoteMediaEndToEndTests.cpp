/** @file
  A remote-media boot from the remote console's request to the redirected
  medium's loader, on one machine over three boots: the request with Secure
  Boot on switches it off and resets; the next boot's refresh hook names
  the redirected USB device "Intel USBr ...", stores its option, and the
  remote-media boot presses Space and starts the medium's default loader;
  the first boot without the request switches Secure Boot back on.
**/
#include <cstring>

#include "support/BootOptionMachine.h"
#include "paths/DevicePathConnect.h"
#include "support/RefreshBoard.h"
#include "support/RemoteMediaBoard.h"
#include "core/PlatformPcd.h"
#include "core/PlatformBootHooks.h"
#include "core/ManageabilityProtocol.h"
#include "me/MeInterfaces.h"
#include "sim/devices/BootManagerHooks.h"
#include "sim/devices/MeDrivers.h"
#include "entry/ManageabilityEntry.h"

namespace refresh_test {
namespace {

using sim::path::Build;
using sim::path::PciNode;
using sim::path::PciRoot;

using remote_board::kRedirectionPort;

// The board of the remote-media boot (support/RemoteMediaBoard.h) with the
// fixed SATA disk of the boot fixture.
class RemoteMediaEndToEnd : public boot_test::BootOptionMachine {
 protected:
  void SetUp() override {
    BootOptionMachine::SetUp();
    Loader = boot_test::LoaderImage(7);
    Board = remote_board::AddRemoteMediaBoard(Sim, Loader);
    Hooks = Board.Hooks;
    Heci = Board.Heci;
    UsbStack = Board.UsbStack;
    Redirection = Board.Redirection;
    RegisterLoader("redirected BOOTX64.EFI", Loader);
  }

  void RequestRemoteMedia(bool Requested) { Board.RequestRemoteMedia(Requested); }

  sim::RunResult BootMachine() {
    Sim.Boot();
    return Sim.RunEntryPoint(ManageabilityEntryPoint);
  }

  Bytes Variable(const std::u16string &Name, const EFI_GUID &Guid) {
    auto Found = Sim.Variables().Find(Name, Guid);
    return Found ? Found->Data : Bytes{};
  }

  remote_board::RemoteMediaBoard Board;
  sim::BootManagerHooks *Hooks = nullptr;
  sim::MeHostInterfaceStandIn *Heci = nullptr;
  sim::UsbFilterRegistrationStandIn *UsbStack = nullptr;
  sim::PciDevice *Redirection = nullptr;
  Bytes Loader;
};

TEST_F(RemoteMediaEndToEnd, TheRedirectedMediumBootsOverThreeBoots) {
  RequestRemoteMedia(true);

  SCOPED_TRACE("boot 1: the request arrives with Secure Boot on");
  sim::RunResult First = BootMachine();
  ASSERT_TRUE(First.Reset.has_value());
  EXPECT_EQ(First.Reset->Type, EfiResetCold);
  EXPECT_EQ(Variable(u"SecureBootEnable", gSecureBootEnableGuid), Bytes{0});
  EXPECT_EQ(Variable(u"RestoreBootSettings", gRestoreBootSettingsGuid), Bytes{1});
  EXPECT_TRUE(Runs.empty());

  SCOPED_TRACE("boot 2: the boot manager refreshes and the ME's boot is carried out");
  sim::RunResult Second = BootMachine();
  ASSERT_TRUE(Second.Returned);
  // The USB stack asks the driver before it uses the medium on the
  // redirection port: let through, and the platform told so.
  EXPECT_TRUE(UsbStack->Offer(0x08, kRedirectionPort));
  EXPECT_TRUE(Sim.Pcd().GetBool(PCD_TOKEN_USB_REDIRECTION_DEVICE));
  auto *Mgmt = static_cast<MANAGEABILITY_PROTOCOL *>(
      Sim.Handles().Interface(Sim.DriverImageHandle(), gManageabilityProtocolGuid));
  ASSERT_NE(Mgmt, nullptr);
  // The boot manager starts the firmware's ASF watchdog, connects its
  // devices and calls the refresh hook from its record.
  Sim.Run([&] { Mgmt->NotifyBootEvent(MGMT_EVENT_START_BIOS_WATCHDOG); });
  Sim.Run(ConnectAllControllers);
  auto Hook = reinterpret_cast<EFI_STATUS(EFIAPI *)()>(Hooks->Pointer(0xD8));
  ASSERT_NE(Hook, nullptr);
  Sim.Trace().Clear();
  sim::RunResult Refreshed = Sim.Run(Hook);
  ASSERT_TRUE(Refreshed.Returned);
  EXPECT_EQ(Refreshed.Status, EFI_NOT_FOUND) << "slot 11 returns the Legacy BIOS lookup's status";

  // The message to the engine: the BIOS timer's start, and nothing else.
  ASSERT_EQ(Heci->Sent.size(), 1u);
  EXPECT_EQ(Heci->Sent[0].Data, (Bytes{0x02, 0x12, 0x13, 0x10, 0x78, 0x00, 0x23, 0x6F, 0x00, 0x00,
                                       0x10, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00}));
  // The ME's storage redirection controller was connected.
  bool Connected = false;
  for (const std::string &Arguments : Sim.Trace().ArgumentsOf("ConnectController")) {
    Connected |= Arguments == Sim.Handles().NameOf(Redirection->Handle()) + " recursive";
  }
  EXPECT_TRUE(Connected);

  // The refresh stored an option for the redirected medium (after the
  // removable devices come the fixed disk's).
  std::vector<UINT16> Order = BootOrderOf(Sim);
  ASSERT_FALSE(Order.empty());
  UINT16 Number = Order[0];
  std::optional<StoredOption> Option = OptionOf(Sim, Number);
  ASSERT_TRUE(Option.has_value());
  EXPECT_EQ(Option->Description, u"Intel USBr CD/DVD 0001");
  EXPECT_EQ(Option->Path, "02/01:D041030A00000000/01/01:0014/03/05:0F00/7F/FF");
  EXPECT_EQ(Option->OptionalData, EnumeratedMark());
  EXPECT_EQ(Option->Flags, std::optional<UINT32>(BOOT_DEVICE_CLASS_REMOVABLE));

  // Slot 11 found it: the screen cleared, Space pressed through the
  // keyboard controller, the default loader started under the watchdog
  // with the option as BootCurrent.
  ASSERT_EQ(Runs.size(), 1u);
  const boot_test::LoaderRun &Run = Runs[0];
  EXPECT_EQ(Run.ScreenClears, 1u);
  ASSERT_EQ(Run.KbcWrites.size(), 2u);
  EXPECT_EQ(Run.KbcWrites[0].Port, 0x64);
  EXPECT_EQ(Run.KbcWrites[0].Value, 0xD2);
  EXPECT_EQ(Run.KbcWrites[1].Port, 0x60);
  EXPECT_EQ(Run.KbcWrites[1].Value, 0x39);
  EXPECT_EQ(Run.BootCurrent, (Bytes{static_cast<UINT8>(Number), static_cast<UINT8>(Number >> 8)}));
  EXPECT_EQ(Run.WatchdogCallsBefore, 1u);
  ASSERT_EQ(Sim.Events().WatchdogCalls().size(), 2u);
  EXPECT_EQ(Sim.Events().WatchdogCalls()[0].TimeoutSeconds, 300u);
  EXPECT_EQ(Sim.Events().WatchdogCalls()[1].TimeoutSeconds, 0u);
  std::vector<std::pair<UINT32, UINT32>> Codes = StatusCodes();
  EXPECT_EQ(Codes, (std::vector<std::pair<UINT32, UINT32>>{{0x1, 0x3051001}, {0x1, 0x3058000}, {0x1, 0x3058001}}));
  EXPECT_FALSE(Sim.Variables().Exists(u"BootCurrent", gEfiGlobalVariableGuid));
  EXPECT_EQ(Variable(u"SecureBootEnable", gSecureBootEnableGuid), Bytes{0});

  SCOPED_TRACE("boot 3: the request is gone");
  RequestRemoteMedia(false);
  sim::RunResult Third = BootMachine();
  ASSERT_TRUE(Third.Reset.has_value());
  EXPECT_EQ(Third.Reset->Type, EfiResetCold);
  EXPECT_EQ(Variable(u"SecureBootEnable", gSecureBootEnableGuid), Bytes{1});
  EXPECT_FALSE(Sim.Variables().Exists(u"RestoreBootSettings", gRestoreBootSettingsGuid));
  EXPECT_EQ(Runs.size(), 1u);
}

}  // namespace
}  // namespace refresh_test

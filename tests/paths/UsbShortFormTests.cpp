/** @file
  Short-form USB paths (USB class and USB WWID nodes) matched against the
  devices of two USB host controllers, whose devices differ in vendor,
  product, class and serial number, and connected through the host
  controllers alone.
**/
#include <algorithm>

#include "paths/UsbShortForm.h"
#include "support/BootExecFixture.h"

namespace bootexec_test {
namespace {

using sim::path::Build;
using sim::path::PciNode;
using sim::path::PciRoot;

constexpr UINT16 ANY = 0xFFFF;

// USB class node: vendor, product, class, subclass, protocol (0xFF: any).
Bytes ClassNode(UINT16 Vendor, UINT16 Product, UINT8 Class, UINT8 SubClass, UINT8 Protocol) {
  return {MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11, 0, static_cast<UINT8>(Vendor), static_cast<UINT8>(Vendor >> 8),
          static_cast<UINT8>(Product), static_cast<UINT8>(Product >> 8), Class, SubClass, Protocol};
}

// USB WWID node: interface, vendor, product, then the serial number.
Bytes WwidNode(UINT16 Interface, UINT16 Vendor, UINT16 Product, std::u16string Serial) {
  Bytes Node = {MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, 0, 0, static_cast<UINT8>(Interface),
                static_cast<UINT8>(Interface >> 8), static_cast<UINT8>(Vendor), static_cast<UINT8>(Vendor >> 8),
                static_cast<UINT8>(Product), static_cast<UINT8>(Product >> 8)};
  for (char16_t C : Serial) {
    Node.push_back(static_cast<UINT8>(C));
    Node.push_back(static_cast<UINT8>(C >> 8));
  }
  Node[2] = static_cast<UINT8>(Node.size());
  return Node;
}

// Controller A at Pci(0x14,0): a Kingston stick (mass-storage class in its
// interface) and an Epson printer. Controller B at Pci(0x0D,0): a SanDisk
// stick with its class in the device descriptor and its serial number only
// in its second language. Then a USB-class function no driver takes and an
// SMBus controller.
class UsbShortFormTest : public BootExecTest {
 protected:
  void SetUp() override {
    BootExecTest::SetUp();
    auto &A = Sim.Add<sim::UsbHostController>(sim::XhciFunction("USB controller A", 0x14, 0));
    A.Plug(sim::UsbFunction::Make("kingston", 0, 0x0951, 0x1666, 0, 0x08, 0x06, 0x50, u"KS001"));
    A.Plug(sim::UsbFunction::Make("printer", 1, 0x04B8, 0x0005, 0, 0x07, 0x01, 0x02));
    auto &B = Sim.Add<sim::UsbHostController>(sim::XhciFunction("USB controller B", 0x0D, 0));
    sim::UsbFunction SanDisk = sim::UsbFunction::Make("sandisk", 0, 0x0781, 0x5581, 0x08, 0x08, 0x06, 0x50);
    SanDisk.Device.StrSerialNumber = 3;
    SanDisk.Languages = {0x0407, 0x0409};
    SanDisk.Strings[{0x0407, 3}] = u"ANDERS";
    SanDisk.Strings[{0x0409, 3}] = u"SD001";
    B.Plug(std::move(SanDisk));
    sim::PciFunction Driverless;
    Driverless.Name = "USB function without a driver";
    Driverless.Device = 0x1A;
    Driverless.BaseClass = 0x0C;
    Driverless.SubClass = 0x03;
    Sim.Add<sim::PciDevice>(Driverless);
    sim::PciFunction Smbus;
    Smbus.Name = "SMBus controller";
    Smbus.Device = 0x1F;
    Smbus.Function = 4;
    Smbus.BaseClass = 0x0C;
    Smbus.SubClass = 0x05;
    Sim.Add<sim::PciDevice>(Smbus);
  }

  void ConnectUsb() {
    for (EFI_HANDLE Handle : Sim.Handles().Handles(&gEfiPciIoProtocolGuid)) {
      gBS->ConnectController(Handle, nullptr, nullptr, FALSE);
    }
  }

  // The names of the USB devices that the short form after Prefix names.
  std::vector<std::string> Matches(const std::vector<Bytes> &Prefix, const Bytes &Node) {
    std::vector<Bytes> Nodes = Prefix;
    Nodes.push_back(Node);
    Bytes Path = Build(Nodes);
    UINTN PrefixLength = 0;
    for (const Bytes &Part : Prefix) {
      PrefixLength += Part.size();
    }
    UINTN Count = 0;
    EFI_HANDLE *Handles = FindUsbShortFormHandles(AsPath(Path), PrefixLength, &Count);
    std::vector<std::string> Names;
    for (UINTN Index = 0; Index < Count; Index++) {
      Names.push_back(Sim.Handles().NameOf(Handles[Index]));
    }
    FreePool(Handles);
    std::sort(Names.begin(), Names.end());
    return Names;
  }
  static EFI_DEVICE_PATH_PROTOCOL *AsPath(Bytes &Path) { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()); }

  // A short-form node alone and the devices it must name.
  struct MatchCase {
    const char *Case;
    Bytes Node;
    std::vector<std::string> Expected;
  };
  void ExpectEachMatch(const std::vector<MatchCase> &Cases) {
    for (const MatchCase &C : Cases) {
      SCOPED_TRACE(C.Case);
      EXPECT_EQ(Matches({}, C.Node), C.Expected);
    }
  }
};

using Names = std::vector<std::string>;

TEST_F(UsbShortFormTest, ClassNodesMatchByIdsAndClassOfDeviceOrInterface) {
  StartDriver();
  ConnectUsb();
  ExpectEachMatch({
      {"any mass-storage device", ClassNode(ANY, ANY, 0x08, 0x06, 0x50), {"kingston", "sandisk"}},
      {"by vendor", ClassNode(0x0951, ANY, 0xFF, 0xFF, 0xFF), {"kingston"}},
      {"by product", ClassNode(ANY, 0x5581, 0xFF, 0xFF, 0xFF), {"sandisk"}},
      {"vendor of one, product of the other", ClassNode(0x0951, 0x5581, 0xFF, 0xFF, 0xFF), {}},
      {"vendor and product", ClassNode(0x0781, 0x5581, 0x08, 0xFF, 0xFF), {"sandisk"}},
      {"other protocol", ClassNode(ANY, ANY, 0x08, 0x06, 0x62), {}},
      {"other subclass", ClassNode(ANY, ANY, 0x08, 0x05, 0xFF), {}},
      {"printer class from the interface", ClassNode(ANY, ANY, 0x07, 0xFF, 0xFF), {"printer"}},
      {"any device at all", ClassNode(ANY, ANY, 0xFF, 0xFF, 0xFF), {"kingston", "printer", "sandisk"}},
  });
}

TEST_F(UsbShortFormTest, APrefixKeepsTheDevicesOfItsController) {
  StartDriver();
  ConnectUsb();
  Bytes Node = ClassNode(ANY, ANY, 0x08, 0x06, 0x50);
  EXPECT_EQ(Matches({PciRoot(), PciNode(0x14, 0)}, Node), Names{"kingston"});
  EXPECT_EQ(Matches({PciRoot(), PciNode(0x0D, 0)}, Node), Names{"sandisk"});
}

TEST_F(UsbShortFormTest, WwidNodesMatchInterfaceIdsAndTheSerialsTail) {
  StartDriver();
  ConnectUsb();
  ExpectEachMatch({
      {"whole serial in the second language", WwidNode(0, 0x0781, 0x5581, u"SD001"), {"sandisk"}},
      {"tail shared with another stick", WwidNode(0, 0x0781, 0x5581, u"001"), {"sandisk"}},
      {"head of the serial", WwidNode(0, 0x0781, 0x5581, u"SD0"), {}},
      {"other vendor", WwidNode(0, 0x0951, 0x5581, u"SD001"), {}},
      {"other product", WwidNode(0, 0x0781, 0x1666, u"SD001"), {}},
      {"other interface", WwidNode(1, 0x0951, 0x1666, u"KS001"), {}},
      {"first language's serial", WwidNode(0, 0x0781, 0x5581, u"ANDERS"), {"sandisk"}},
      {"the other stick", WwidNode(0, 0x0951, 0x1666, u"KS001"), {"kingston"}},
  });
}

// Only USB host controllers are connected, each with the short form as the
// remaining path, so that the bus driver starts just the device it names.
TEST_F(UsbShortFormTest, ConnectingAShortFormHandsItToEveryUsbHostController) {
  StartDriver();
  Bytes Path = Build({ClassNode(0x0781, ANY, 0xFF, 0xFF, 0xFF)});
  EXPECT_EQ(ConnectUsbShortForm(AsPath(Path)), EFI_SUCCESS) << "the last controller's failure decides nothing";
  EXPECT_EQ(Sim.Trace().ArgumentsOf("ConnectController"),
            (Names{"USB controller A", "USB controller B", "sandisk recursive", "USB function without a driver"}));

  Bytes NotShort = Build({PciRoot()});
  EXPECT_EQ(ConnectUsbShortForm(AsPath(NotShort)), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace bootexec_test

/** @file
  The USB redirection filter as the USB stack meets it: registered at
  driver start, then asked about each device.
**/
#include "support/BootFlowMachine.h"
#include "core/DriverGuids.h"
#include "sim/devices/MeDrivers.h"
#include "sim/devices/PciDevice.h"

namespace boot_test {
namespace {

constexpr UINT16 kClass1LpcBridge = 0xA141;
constexpr UINT16 kClass2LpcBridge = 0x9D41;
constexpr UINT16 kUnknownLpcBridge = 0x1234;
// Lies outside the range of a byte, so one int can hold either a real value, 0 included, or
// "absent".
constexpr int kUnset = -1;

struct FilterCase {
  const char *Name;
  UINT16 LpcBridge;
  int UsbBootByte;  // QV_BootOptions byte 5; kUnset: no variable
  bool RemoteMedia;
  std::optional<UINT8> InterfaceClass;
  UINTN Port;
  bool NullContext;
  bool Answer;
  // Token 308 is the 0x134 that the test filters on.
  int Pcd308;  // the value written, or kUnset
  // This field and the next have defaults so that most rows can omit them. Initialization goes by
  // position: a row that sets the last one must also give this one.
  bool OnlyOneContextNull = false;  // NullContext names the first (true) or the second context
  bool MeRequestAfterStart = false;  // the ME's boot-request protocol appears after the entry
};

class UsbFilterDecision : public BootFlowMachine, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(UsbFilterDecision, AnswersAndMarksTheRedirectedDevice) {
  const FilterCase &C = GetParam();
  Sim.Add<sim::PciDevice>(sim::LpcBridgeFunction(C.LpcBridge));
  if (C.UsbBootByte != kUnset) {
    Sim.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, {1, 1, 1, 1, 1, static_cast<UINT8>(C.UsbBootByte)});
  }
  sim::MeBootRequestStandIn Late;
  (C.MeRequestAfterStart ? Late : Sim.Add<sim::MeBootRequestStandIn>())
      .Answer(sim::MeBootRequestStandIn::REMOTE_MEDIA, C.RemoteMedia);
  auto &Usb = Sim.Add<sim::UsbFilterRegistrationStandIn>();
  StartDriver();
  ASSERT_EQ(Usb.Registered.size(), 1u);
  if (C.MeRequestAfterStart) {
    Late.Install(Sim);
  }
  // Writes made during the start are left out; only those caused by the offer count.
  size_t SetsBefore = Sim.Pcd().Sets().size();

  // With OnlyOneContextNull the two flags are opposites: NullContext true makes the first context
  // null, false the second.
  bool Answer = C.OnlyOneContextNull ? Usb.Offer(C.InterfaceClass, C.Port, C.NullContext, !C.NullContext)
                                     : Usb.Offer(C.InterfaceClass, C.Port, C.NullContext);
  EXPECT_EQ(Answer, C.Answer);

  // Comparing the whole list also catches a second write, or one in a row that expects none.
  std::vector<int> Written;
  for (size_t Index = SetsBefore; Index < Sim.Pcd().Sets().size(); Index++) {
    if (Sim.Pcd().Sets()[Index].Token == 0x134) {
      Written.push_back(static_cast<int>(Sim.Pcd().Sets()[Index].Value));
    }
  }
  EXPECT_EQ(Written, C.Pcd308 == kUnset ? std::vector<int>{} : std::vector<int>{C.Pcd308});
}

constexpr UINT8 kMassStorage = 8;
constexpr UINT8 kHid = 3;

// The rows trace the order of the decision. A null context lets the device through with no PCD
// write. Mass storage is refused when byte 5 is 0 or the variable is missing, even on the
// redirection port with a request; HID is not held to that byte. On the redirection port a device
// needs the request, and then 1 is written; without it even a device with no interface class is
// refused. Other ports pass and write 0. Port 0 on an unknown PCH shows that "no redirection port"
// must not match port 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, UsbFilterDecision,
    ::testing::Values(
        FilterCase{"NoContextLetsEverythingThrough", kClass1LpcBridge, 0, false, kMassStorage, 15, true, true, kUnset},
        FilterCase{"NoFirstContextLetsEverythingThrough", kClass1LpcBridge, 0, false, kMassStorage, 15, true, true,
                   kUnset, true},
        FilterCase{"NoSecondContextLetsEverythingThrough", kClass1LpcBridge, 0, false, kMassStorage, 15, false, true,
                   kUnset, true},
        FilterCase{"RedirectedStickWhenTheMeRequestAppearsLate", kClass1LpcBridge, 1, true, kMassStorage, 15, false,
                   true, 1, false, true},
        FilterCase{"MassStorageWithUsbBootOff", kClass1LpcBridge, 0, true, kMassStorage, 3, false, false, kUnset},
        FilterCase{"MassStorageOnTheRedirectionPortWithUsbBootOff", kClass1LpcBridge, 0, true, kMassStorage, 15,
                   false, false, kUnset},
        FilterCase{"MassStorageWithoutBootOptions", kClass1LpcBridge, kUnset, true, kMassStorage, 3, false, false,
                   kUnset},
        FilterCase{"MassStorageOnAnotherPort", kClass1LpcBridge, 1, false, kMassStorage, 3, false, true, 0},
        FilterCase{"RedirectedStickWhenRequested", kClass1LpcBridge, 1, true, kMassStorage, 15, false, true, 1},
        FilterCase{"RedirectionPortWithoutRequest", kClass1LpcBridge, 1, false, kHid, 15, false, false, kUnset},
        FilterCase{"RedirectionPortWithoutRequestNoDescriptor", kClass1LpcBridge, 1, false, std::nullopt, 15, false,
                   false, kUnset},
        FilterCase{"HidOnTheRedirectionPortWhenRequested", kClass1LpcBridge, 0, true, kHid, 15, false, true, 1},
        FilterCase{"Class2RedirectionPort", kClass2LpcBridge, 1, true, kHid, 11, false, true, 1},
        FilterCase{"Class2PortFifteenIsAnOrdinaryPort", kClass2LpcBridge, 1, false, kHid, 15, false, true, 0},
        FilterCase{"UnknownPchHasNoRedirectionPort", kUnknownLpcBridge, 1, false, kHid, 15, false, true, 0},
        FilterCase{"UnknownPchPortZero", kUnknownLpcBridge, 1, false, kHid, 0, false, true, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// With no registration service the start must still complete, and the PCD stays unwritten because
// no device is ever offered.
TEST_F(BootFlowMachine, WithoutTheUsbStacksRegistrationNothingIsRegistered) {
  StartDriver();
  EXPECT_EQ(Sim.Trace().Count("UsbFilter.RegisterFilter"), 0u);
  for (const sim::PcdSet &Set : Sim.Pcd().Sets()) {
    EXPECT_NE(Set.Token, 0x134u);
  }
}

// QV_BootOptions is as long as the platform made it: byte 5 decides
// whatever the length, and a variable that ends before it forbids.
struct UsbBootBytesCase {
  const char *Name;
  sim::Bytes Options;
  bool Answer;
};

class UsbBootBytes : public BootFlowMachine, public ::testing::WithParamInterface<UsbBootBytesCase> {};

TEST_P(UsbBootBytes, MassStorageOnAnOrdinaryPort) {
  Sim.Add<sim::PciDevice>(sim::LpcBridgeFunction(kClass1LpcBridge));
  Sim.Variables().Put(u"QV_BootOptions", gPlatformVendorGuid, 7, GetParam().Options);
  Sim.Add<sim::MeBootRequestStandIn>();
  auto &Usb = Sim.Add<sim::UsbFilterRegistrationStandIn>();
  StartDriver();
  ASSERT_EQ(Usb.Registered.size(), 1u);
  // Port 3 is not the redirection port of this bridge, so the option byte alone decides.
  EXPECT_EQ(Usb.Offer(kMassStorage, 3, false), GetParam().Answer);
}

// In the two longer rows byte 5 differs from all the others, so reading a wrong index would flip
// the answer. The last row has only bytes 0 to 4, all 1, and must still forbid.
INSTANTIATE_TEST_SUITE_P(
    Rows, UsbBootBytes,
    ::testing::Values(UsbBootBytesCase{"LongerVariableAllows", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
                      UsbBootBytesCase{"LongerVariableForbids", {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}, false},
                      UsbBootBytesCase{"EndsBeforeTheUsbByte", {1, 1, 1, 1, 1}, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace boot_test

/** @file
  Starting the driver of a USB network adapter: a machine whose only
  network port is a USB adapter on an xHCI port, whose firmware volume
  carries the adapters' drivers, and whose board driver publishes its
  platform identifier.
**/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/ManageabilityEntry.h"
#include "hooks/MeQueryHooks.h"
#include "images/FirmwareImage.h"
#include "usbnet/UsbNetworkDriver.h"
#include "core/DriverGuids.h"
#include "sim/MachineTest.h"
#include "sim/devices/BoardDriverStandIns.h"
#include "sim/devices/FirmwareVolume.h"
#include "sim/devices/MeDrivers.h"
#include "sim/devices/UsbDevice.h"

namespace {

using sim::Bytes;
using sim::path::Build;

// OWN_VOLUME goes with the volume the tests mark with HoldsDriver(), OTHER_VOLUME with a second
// one that is reached when the first lacks the file.
constexpr EFI_GUID OWN_VOLUME = {0x5C60F367, 0xA505, 0x419A, {0x85, 0x9E, 0x2A, 0x4F, 0xF6, 0xCA, 0x6F, 0xE5}};
constexpr EFI_GUID OTHER_VOLUME = {0x61C0F511, 0xA691, 0x4F54, {0x97, 0x4F, 0xB9, 0xA4, 0x21, 0x72, 0xCE, 0x53}};
// The two file GUIDs have to equal those in the driver's table. The table test compares them by
// value, and the start tests put files under these names for the table's lookup to find.
constexpr EFI_GUID REALTEK_DRIVER = {0xA17522AF, 0x9E76, 0x4F11, {0x44, 0xB9, 0x0C, 0x6B, 0x97, 0xB8, 0xF0, 0x95}};
constexpr EFI_GUID DOCK_DRIVER = {0x4EF6D074, 0xCF71, 0x4C60, {0x80, 0x1D, 0x21, 0xE9, 0x66, 0x17, 0xBB, 0xF4}};
constexpr EFI_GUID NII_31 = {0x1ACED566, 0x76ED, 0x4218, {0xBC, 0x81, 0x76, 0x7F, 0x1F, 0x97, 0x7A, 0x89}};

// USB devices plugged into the xHCI controller at Pci(0x14,0), as its bus
// driver publishes them: one USB I/O handle each, in plug order.
class UsbPorts : public sim::Device {
 public:
  // Functions is still empty when SetUp adds this device and is read when Install runs, so a test
  // must plug its devices before the boot that should show them.
  void Install(sim::Machine &M) override {
    for (const sim::UsbFunction &Function : Functions) {
      EFI_HANDLE Handle = M.AddDevicePathHandle(
          Build({sim::path::PciRoot(), sim::path::PciNode(0x14, 0), sim::UsbNode(Function.Port, 0)}), Function.Name);
      sim::InstallUsbIo(M, Handle, Function);
    }
  }
  // Filled by Plug. The order matters: the handles are made in it, and the first known adapter
  // among them decides which driver starts.
  std::vector<sim::UsbFunction> Functions;
};

// The PE32 section is filler, enough for a search of the volume to find the file. What the image
// does when loaded and started comes from RegisterDriver.
sim::FvFile Driver(const EFI_GUID &Name) {
  return {Name, EFI_FV_FILETYPE_DRIVER, {{EFI_SECTION_PE32, Bytes(512, 0x4D)}}};
}

class UsbNetworkDriverTest : public sim::MachineTest {
 protected:
  // The platform identifier starts out as the one the adapter table belongs to, so the table
  // applies unless a test changes PlatformId->Id before a boot.
  void SetUp() override {
    Ports = &Sim.Add<UsbPorts>();
    PlatformId = &Sim.Add<sim::PlatformIdStandIn>(USB_NIC_TABLE_PLATFORM_ID);
  }

  // Apart from name and port, devices differ in their vendor and product IDs alone. A keyboard
  // made here is therefore passed over for its IDs, not for its class.
  void Plug(const std::string &Name, UINT8 Port, UINT16 Vendor, UINT16 Product) {
    Ports->Functions.push_back(sim::UsbFunction::Make(Name, Port, Vendor, Product, 0, 0xFF, 0xFF, 0));
  }

  // A volume holding the adapters' drivers; Registered images load from it
  // and install the network interface they drive.
  sim::FirmwareVolume &Volume(const std::string &Name, const EFI_GUID &Guid, std::vector<EFI_GUID> Files) {
    // Held by reference so that the files go into the machine's own volume and the caller can
    // chain HoldsDriver() on the result. An empty Files gives a volume without the wanted driver.
    auto &Fv = Sim.Add<sim::FirmwareVolume>(Name, Build({sim::FvNode(Guid)}));
    for (const EFI_GUID &File : Files) {
      Fv.AddFile(Driver(File));
    }
    return Fv;
  }
  void RegisterDriver(const std::string &Name, const EFI_GUID &Volume, const EFI_GUID &File,
                      EFI_STATUS LoadStatus = EFI_SUCCESS, EFI_STATUS StartStatus = EFI_SUCCESS) {
    sim::ImageSpec Spec;
    Spec.Name = Name;
    // The path joins volume and file, so one file GUID can be registered on two volumes as two
    // images. Their names then tell which copy was started.
    Spec.DevicePath = Build({sim::FvNode(Volume), sim::FvFileNode(File)});
    Spec.LoadStatus = LoadStatus;
    Spec.Driver = true;
    // StartStatus is captured by value because the entry runs long after RegisterDriver has
    // returned. A driver that fails to start installs no interface.
    Spec.Entry = [StartStatus](sim::Machine &M, EFI_HANDLE) {
      if (!EFI_ERROR(StartStatus)) {
        M.InstallProtocol(nullptr, NII_31, &M.Keep<UINT64>(0x00030001));
      }
      return StartStatus;
    };
    Sim.RegisterImage(Spec);
  }

  // Boots first, since the firmware services are initialized from the booted machine's image
  // handle and system table. A second call boots again, which is how devices plugged in between
  // come to be published.
  void StartDriver() {
    Sim.Boot();
    InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
  }

  // Lists start attempts, not successes: a driver whose entry returns an error is included, while
  // one refused at load is not.
  std::vector<std::string> Started() {
    std::vector<std::string> Names;
    for (const sim::ImageEvent &Event : Sim.LoadedImages().History()) {
      if (Event.What == "StartImage") {
        Names.push_back(Event.Image);
      }
    }
    return Names;
  }

  UsbPorts *Ports = nullptr;
  sim::PlatformIdStandIn *PlatformId = nullptr;
};

TEST_F(UsbNetworkDriverTest, TheAdaptersDriverIsStartedOnceAndFindsItsInterfaceAfterwards) {
  // The keyboard comes first in handle order, so success also shows that an unknown device is
  // skipped and does not end the search.
  Plug("keyboard", 1, 0x046D, 0xC31C);
  Plug("RTL8153 adapter", 2, 0x0BDA, 0x8153);
  Volume("driver volume", OWN_VOLUME, {REALTEK_DRIVER, DOCK_DRIVER}).HoldsDriver();
  RegisterDriver("RTL8153 driver", OWN_VOLUME, REALTEK_DRIVER);
  StartDriver();

  EXPECT_EQ(LoadUsbNetworkDriver(), EFI_SUCCESS);
  EXPECT_EQ(Started(), std::vector<std::string>{"RTL8153 driver"});

  // The interface the driver installed is found first: the USB bus is not
  // looked at again.
  Sim.Trace().Clear();
  // The trace was cleared just before, so the zero count below covers this call alone. The image
  // history is separate and still holds the one start from the first call.
  EXPECT_EQ(LoadUsbNetworkDriver(), EFI_UNSUPPORTED);
  EXPECT_EQ(Sim.Trace().Count("LocateHandleBuffer"), 0u);
  EXPECT_EQ(Started().size(), 1u);
}

// Handle order outranks table order: the dock adapter 0x17E9/0x430A is row 3 of the table and the
// RTL8153 is row 0, yet the dock driver starts because its device was plugged first.
TEST_F(UsbNetworkDriverTest, OnlyTheFirstKnownAdapterInHandleOrderGetsItsDriver) {
  Plug("dock adapter", 3, 0x17E9, 0x430A);
  Plug("RTL8153 adapter", 4, 0x0BDA, 0x8153);
  Volume("driver volume", OWN_VOLUME, {REALTEK_DRIVER, DOCK_DRIVER}).HoldsDriver();
  RegisterDriver("RTL8153 driver", OWN_VOLUME, REALTEK_DRIVER);
  RegisterDriver("dock driver", OWN_VOLUME, DOCK_DRIVER);
  StartDriver();

  EXPECT_EQ(LoadUsbNetworkDriver(), EFI_SUCCESS);
  EXPECT_EQ(Started(), std::vector<std::string>{"dock driver"});
}

TEST_F(UsbNetworkDriverTest, NothingIsStartedWhenNoDeviceIsKnownOrTheDeviceMatchesTheClosingRow) {
  Plug("keyboard", 1, 0x046D, 0xC31C);
  // Realtek's vendor ID with another product: not the known adapter.
  Plug("RTL8152 adapter", 3, 0x0BDA, 0x8152);
  Volume("driver volume", OWN_VOLUME, {REALTEK_DRIVER}).HoldsDriver();
  StartDriver();
  EXPECT_EQ(LoadUsbNetworkDriver(), EFI_UNSUPPORTED);

  // The table's last row has IDs 0xFFFF/0xFFFF and no driver file.
  Plug("blank device", 5, 0xFFFF, 0xFFFF);
  // Boots again so that the blank device gets a handle. Its IDs match the closing row, whose null
  // driver file leads to EFI_INVALID_PARAMETER, the status StartFirmwareImage gives for a null
  // file; no match at all gives EFI_UNSUPPORTED.
  StartDriver();
  EXPECT_EQ(LoadUsbNetworkDriver(), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Started().empty());
}

TEST_F(UsbNetworkDriverTest, TheTableAppliesOnlyToItsOwnPlatform) {
  StartDriver();
  const USB_NIC_ENTRY *Entries = nullptr;
  UINT32 Count = 0;
  ASSERT_EQ(GetUsbNicTable(&Entries, &Count), EFI_SUCCESS);
  // Must stop the test on a mismatch, as the loop below indexes Expected, which has six rows, by
  // this count.
  ASSERT_EQ(Count, 6u);
  struct Row {
    UINT16 Vendor, Product;
    const EFI_GUID *File;
  };
  const Row Expected[] = {{0x0BDA, 0x8153, &REALTEK_DRIVER}, {0x17E9, 0x4352, &DOCK_DRIVER},
                          {0x17E9, 0x4351, &DOCK_DRIVER},    {0x17E9, 0x430A, &DOCK_DRIVER},
                          {0x17E9, 0x4327, &DOCK_DRIVER},    {0xFFFF, 0xFFFF, nullptr}};
  for (UINT32 Index = 0; Index < Count; Index++) {
    SCOPED_TRACE("row " + std::to_string(Index));
    EXPECT_EQ(Entries[Index].VendorId, Expected[Index].Vendor);
    EXPECT_EQ(Entries[Index].ProductId, Expected[Index].Product);
    EXPECT_EQ(Entries[Index].Reserved, 0u);
    if (Expected[Index].File == nullptr) {
      EXPECT_EQ(Entries[Index].DriverFile, nullptr);
    } else {
      // An assertion rather than an expectation, because the next line dereferences the pointer.
      // The GUIDs are compared by value since the driver has its own copies.
      ASSERT_NE(Entries[Index].DriverFile, nullptr);
      EXPECT_EQ(*Entries[Index].DriverFile, *Expected[Index].File);
    }
  }

  // Another board: the adapter is in the list but the list is not this
  // board's.
  PlatformId->Id = USB_NIC_TABLE_PLATFORM_ID + 1;
  Plug("RTL8153 adapter", 2, 0x0BDA, 0x8153);
  Volume("driver volume", OWN_VOLUME, {REALTEK_DRIVER}).HoldsDriver();
  RegisterDriver("RTL8153 driver", OWN_VOLUME, REALTEK_DRIVER);
  StartDriver();
  // Reset so that the check after the failed call can tell that no table was handed out. Count is
  // not checked again.
  Entries = nullptr;
  EXPECT_EQ(GetUsbNicTable(&Entries, &Count), EFI_NOT_FOUND);
  EXPECT_EQ(Entries, nullptr);
  // The missing table is not passed on as EFI_NOT_FOUND: to the caller it looks the same as having
  // no known adapter.
  EXPECT_EQ(LoadUsbNetworkDriver(), EFI_UNSUPPORTED);
  EXPECT_TRUE(Started().empty());
}

// Does without the fixture, whose SetUp would add a platform identifier, and therefore runs the
// leak check itself.
TEST(UsbNicTableWithoutPlatformId, IsNotFound) {
  sim::Machine M;
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  const USB_NIC_ENTRY *Entries = nullptr;
  UINT32 Count = 0;
  EXPECT_EQ(GetUsbNicTable(&Entries, &Count), EFI_NOT_FOUND);
  EXPECT_TRUE(sim::ExpectNoLeaks(M));
}

// Byte 3 of QV_DeviceOptions enables the adapters; byte 7 of
// QV_SecurityOptions locks network boot. A variable that is absent or too
// short to hold its byte counts as 0.
struct SettingsRow {
  const char *Name;
  // std::nullopt leaves the variable out of the store altogether, which is a different case from
  // storing one that is too short.
  std::optional<Bytes> DeviceOptions, SecurityOptions;
  EFI_STATUS Expected;
};

class UsbNetworkDriverSettings : public UsbNetworkDriverTest, public ::testing::WithParamInterface<SettingsRow> {};

TEST_P(UsbNetworkDriverSettings, DecideWhetherTheAdapterIsStarted) {
  const SettingsRow &Row = GetParam();
  if (Row.DeviceOptions) {
    Sim.Variables().Put(u"QV_DeviceOptions", gPlatformVendorGuid, 7, *Row.DeviceOptions);
  }
  if (Row.SecurityOptions) {
    Sim.Variables().Put(u"QV_SecurityOptions", gPlatformVendorGuid, 7, *Row.SecurityOptions);
  }
  Plug("RTL8153 adapter", 2, 0x0BDA, 0x8153);
  Volume("driver volume", OWN_VOLUME, {REALTEK_DRIVER}).HoldsDriver();
  RegisterDriver("RTL8153 driver", OWN_VOLUME, REALTEK_DRIVER);
  StartDriver();
  EXPECT_EQ(LoadUsbNetworkDriver(), Row.Expected);
}

// Byte 3 matters only under the lock: "Unlocked" has it at 0 and still succeeds, and
// "LockedButAdaptersEnabled" succeeds because it is 1. Seven bytes of security options end at
// index 6, so there is no lock. In the last row three bytes of device options end at index 2, so
// the adapters count as off, and a byte 7 of 2 locks just as 1 does.
INSTANTIATE_TEST_SUITE_P(
    Rows, UsbNetworkDriverSettings,
    ::testing::Values(
        SettingsRow{"Unlocked", Bytes(8, 0), Bytes(8, 0), EFI_SUCCESS},
        SettingsRow{"LockedButAdaptersEnabled", Bytes{0, 0, 0, 1}, Bytes{0, 0, 0, 0, 0, 0, 0, 1}, EFI_SUCCESS},
        SettingsRow{"LockedAndAdaptersOff", Bytes(8, 0), Bytes{0, 0, 0, 0, 0, 0, 0, 1}, EFI_UNSUPPORTED},
        SettingsRow{"NeitherVariable", std::nullopt, std::nullopt, EFI_SUCCESS},
        SettingsRow{"ShortSecurityOptions", Bytes(8, 0), Bytes{1, 1, 1, 1, 1, 1, 1}, EFI_SUCCESS},
        SettingsRow{"ShortDeviceOptionsWhileLocked", Bytes{1, 1, 1}, Bytes{0, 0, 0, 0, 0, 0, 0, 2},
                    EFI_UNSUPPORTED}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Apart from the CMOS byte, the setup is one in which the driver would start. The zero count shows
// that the quick path is decided before USB handles are searched.
TEST_F(UsbNetworkDriverTest, QuickBootPathStartsNothing) {
  Sim.Cmos().Write(0x6B, 0x01);
  Plug("RTL8153 adapter", 2, 0x0BDA, 0x8153);
  Volume("driver volume", OWN_VOLUME, {REALTEK_DRIVER}).HoldsDriver();
  RegisterDriver("RTL8153 driver", OWN_VOLUME, REALTEK_DRIVER);
  StartDriver();
  EXPECT_EQ(LoadUsbNetworkDriver(), EFI_UNSUPPORTED);
  EXPECT_EQ(Sim.Trace().Count("LocateHandleBuffer"), 0u);
}

// The image loader: the driver's own volume first, then any volume that
// holds the file's PE32 section; load and start errors come back as they
// are.
TEST_F(UsbNetworkDriverTest, FirmwareImagesLoadFromTheDriversVolumeElseFromTheVolumeThatHoldsThem) {
  // The RTL8153 file is on both volumes, to show which one is preferred, and the dock file on the
  // second alone, to force the fallback.
  Volume("driver volume", OWN_VOLUME, {REALTEK_DRIVER}).HoldsDriver();
  Volume("other volume", OTHER_VOLUME, {DOCK_DRIVER, REALTEK_DRIVER});
  RegisterDriver("own RTL8153 driver", OWN_VOLUME, REALTEK_DRIVER);
  RegisterDriver("other RTL8153 driver", OTHER_VOLUME, REALTEK_DRIVER);
  RegisterDriver("dock driver", OTHER_VOLUME, DOCK_DRIVER, EFI_SUCCESS, EFI_DEVICE_ERROR);
  StartDriver();

  // Loads made during the boot are subtracted, so that the count below is that of the one call.
  const uint64_t Loads = Sim.Trace().Count("LoadImage");
  EXPECT_EQ(StartFirmwareImage(&REALTEK_DRIVER), EFI_SUCCESS);
  // Found at once on the driver's own volume, as a boot selection would
  // load it (boot policy TRUE).
  EXPECT_EQ(Sim.Trace().Count("LoadImage") - Loads, 1u);
  // The fallback finds and loads the image, then its entry fails. The error comes back unchanged,
  // and the image still appears among the started ones.
  EXPECT_EQ(StartFirmwareImage(&DOCK_DRIVER), EFI_DEVICE_ERROR);
  EXPECT_EQ(Started(), (std::vector<std::string>{"own RTL8153 driver", "dock driver"}));
  for (const sim::ImageEvent &Event : Sim.LoadedImages().History()) {
    if (Event.What == "LoadImage") {
      EXPECT_TRUE(Event.BootPolicy) << Event.Image;
    }
  }

  const EFI_GUID Nowhere = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(StartFirmwareImage(&Nowhere), EFI_NOT_FOUND);
  EXPECT_EQ(StartFirmwareImage(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(UsbNetworkDriverTest, ALoadRefusedOnTheFallbackVolumeEndsTheCallAndLeavesNoImage) {
  Volume("driver volume", OWN_VOLUME, {}).HoldsDriver();
  Volume("other volume", OTHER_VOLUME, {REALTEK_DRIVER});
  RegisterDriver("other RTL8153 driver", OTHER_VOLUME, REALTEK_DRIVER, EFI_SECURITY_VIOLATION);
  StartDriver();

  EXPECT_EQ(StartFirmwareImage(&REALTEK_DRIVER), EFI_SECURITY_VIOLATION);
  EXPECT_TRUE(Started().empty());
  // With EFI_SECURITY_VIOLATION, LoadImage still creates an image handle, unlike with other load
  // errors. The caller has to unload it or the image stays in memory.
  EXPECT_EQ(Sim.Trace().Count("UnloadImage"), 1u);
}

}  // namespace

// The boot manager's hook before it gathers network boot options: it fails
// only when the ME has boot options pending and no adapter driver started.
struct HookCase {
  const char *Name;
  bool Pending;
  bool AdapterPlugged;
  BOOLEAN Expected;
  bool AsfAfterEntry = false;  // the ASF service appears after the entry: only the hook's refresh sees it
};

class UsbNetworkDriverHookTest : public UsbNetworkDriverTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(UsbNetworkDriverHookTest, AnswersFromThePendingRequestAndTheAdapter) {
  const HookCase &Case = GetParam();
  // Late is not added to the machine, so the boot does not install it. A request made on it
  // beforehand becomes visible once the test installs it by hand after the entry point has run.
  sim::AsfServiceStandIn Late;
  sim::AsfServiceStandIn &Asf = Case.AsfAfterEntry ? Late : Sim.Add<sim::AsfServiceStandIn>();
  Sim.Add<sim::MeBootRequestStandIn>();
  if (Case.Pending) {
    Asf.RequestBootOptions();
  }
  if (Case.AdapterPlugged) {
    Plug("RTL8153 adapter", 2, 0x0BDA, 0x8153);
  }
  Volume("driver volume", OWN_VOLUME, {REALTEK_DRIVER}).HoldsDriver();
  RegisterDriver("RTL8153 driver", OWN_VOLUME, REALTEK_DRIVER);
  Sim.Boot();
  // Runs the real entry point in place of StartDriver, so that the hook works on the state the
  // entry sets up. Without a normal return the rest would mean nothing.
  ASSERT_TRUE(Sim.RunEntryPoint(ManageabilityEntryPoint).Returned);
  if (Case.AsfAfterEntry) {
    Late.Install(Sim);
  }
  EXPECT_EQ(UsbNetworkDriverHook(), Case.Expected);
  // The count depends on the adapter alone: "NotPendingWithAdapter" also expects one start, so the
  // hook may not skip the driver when nothing is pending.
  EXPECT_EQ(Started().size(), Case.AdapterPlugged ? 1u : 0u) << "the adapter's driver is started in every case";
}

// The late case has no adapter on purpose. With one the answer would be TRUE either way; without
// one, FALSE can come only from the hook noticing the service that appeared after the entry.
INSTANTIATE_TEST_SUITE_P(Cases, UsbNetworkDriverHookTest,
                         ::testing::Values(HookCase{"PendingWithAdapter", true, true, TRUE},
                                           HookCase{"PendingWithoutAdapter", true, false, FALSE},
                                           HookCase{"NotPendingWithAdapter", false, true, TRUE},
                                           HookCase{"NotPendingWithoutAdapter", false, false, TRUE},
                                           HookCase{"PendingLateWithoutAdapter", true, false, FALSE, true}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The entry point is never run and no ME service exists. The hook must then answer TRUE, although
// no adapter driver was started.
TEST(UsbNetworkDriverHookWithoutTheDriver, IsNotPending) {
  sim::Machine M;
  M.Boot();
  InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
  EXPECT_EQ(UsbNetworkDriverHook(), TRUE);
  EXPECT_TRUE(sim::ExpectNoLeaks(M));
}

/** @file
  The stand-ins and device models around the services: hardware reached
  through the driver's own access functions, consoles, the PCD protocols,
  the status-code listener, images and the watchdog.
**/
#include <cstring>

#include "platform/Hardware.h"
#include "platform/protocols/LoadedImage.h"
#include "platform/protocols/Pcd.h"
#include "platform/protocols/StatusCode.h"
#include "sim/MachineTest.h"
#include "sim/devices/Keyboard.h"
#include "sim/devices/PciDevice.h"

namespace {

using PlatformTest = sim::BootedMachineTest;
using sim::KeyboardControllerModel;

// Every member of a table is a function pointer after the 24-byte header.
template <typename Table>
std::vector<size_t> EmptySlots(const Table &T) {
  // Slots are numbered from the first pointer after the header. With 8-byte pointers the member at
  // offset 24 is slot 0 and the one at offset 160 is slot 17.
  std::vector<size_t> Empty;
  auto *Slots = reinterpret_cast<VOID *const *>(reinterpret_cast<const uint8_t *>(&T) + sizeof(EFI_TABLE_HEADER));
  // The division holds only while a table has nothing but pointers behind its header; a member of
  // another size would shift the numbers of those after it.
  for (size_t Index = 0; Index < (sizeof T - sizeof(EFI_TABLE_HEADER)) / sizeof(VOID *); Index++) {
    if (Slots[Index] == nullptr) {
      Empty.push_back(Index);
    }
  }
  return Empty;
}

TEST_F(PlatformTest, EveryServiceSlotIsFilledAndUnimplementedOnesSaySo) {
  // Only the boot services' reserved slot (after HandleProtocol) is empty.
  size_t Reserved = (offsetof(EFI_BOOT_SERVICES, Reserved) - sizeof(EFI_TABLE_HEADER)) / sizeof(VOID *);
  // The whole list is compared, so a second empty slot fails the test just as a filled reserved
  // slot would.
  EXPECT_EQ(EmptySlots(*BS), (std::vector<size_t>{Reserved}));
  EXPECT_TRUE(EmptySlots(*RT).empty());
  EXPECT_TRUE(EmptySlots(*Sim.DxeServices()).empty());
  EXPECT_EQ(Sim.SystemTable()->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ(BS->Hdr.Signature, EFI_BOOT_SERVICES_SIGNATURE);

  EFI_PHYSICAL_ADDRESS Pages = 0;
  EXPECT_EQ(BS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Pages), EFI_UNSUPPORTED);
  EXPECT_EQ(Sim.DxeServices()->AddIoSpace(EfiGcdIoTypeIo, 0x1000, 0x10), EFI_UNSUPPORTED);
  // Names are listed in call order. The comparison is exact, so it also shows that booting the
  // fixture's machine reached no unimplemented service.
  EXPECT_EQ(Sim.UnsupportedCalls(), (std::vector<std::string>{"AllocatePages", "AddIoSpace"}));
}

TEST_F(PlatformTest, HardwareAccessReachesTheDeviceModels) {
  // CMOS upper bank through index and data ports.
  IoWrite8(0x72, 0x6B);
  // The data port acts on the index last written to 0x72, so the index write has to come first.
  IoWrite8(0x73, 0x5A);
  EXPECT_EQ(Sim.Cmos().Read(0x6B), 0x5A);
  // The index is selected again, so the read-back does not depend on the selection outliving a
  // data access.
  IoWrite8(0x72, 0x6B);
  EXPECT_EQ(IoRead8(0x73), 0x5A);

  // Keyboard controller: a stuck input buffer, and a byte written through
  // command 0xD2 coming back as keyboard output.
  Sim.Kbc().ForceStatus(KeyboardControllerModel::INPUT_FULL);
  EXPECT_EQ(IoRead8(0x64) & KeyboardControllerModel::INPUT_FULL, KeyboardControllerModel::INPUT_FULL);
  // A two-step sequence: the command goes to port 0x64 and its argument to port 0x60. The input
  // buffer is still forced to look full here, and the model takes both bytes all the same.
  IoWrite8(0x64, 0xD2);
  IoWrite8(0x60, 0x39);
  // Status is checked before the data port is read, because reading port 0x60 on a keyboard
  // controller takes the byte and clears this bit.
  EXPECT_EQ(IoRead8(0x64) & KeyboardControllerModel::OUTPUT_FULL, KeyboardControllerModel::OUTPUT_FULL);
  EXPECT_EQ(IoRead8(0x60), 0x39);
  // The record holds writes only, in order: the command at index 0, its argument at index 1. The
  // assertion stops the test before an index could run past the end.
  ASSERT_EQ(Sim.Kbc().Writes().size(), 2u);
  EXPECT_EQ(Sim.Kbc().Writes()[0].Port, 0x64);
  EXPECT_EQ(Sim.Kbc().Writes()[1].Value, 0x39);

  // PCI configuration space by bus, device and function; absent devices read all ones.
  Sim.Add<sim::PciDevice>(sim::LpcBridgeFunction(0x7A06));
  EXPECT_EQ(PciExpressRead16(PciExpressAddress(0, 0x1F, 0, 2)), 0x7A06);
  // Register 0 read as 32 bits has the vendor in the low half and the device in the high half:
  // 0x7A06 above 0x8086 gives 0x7A068086. The 16-bit read at offset 2 above is that high half
  // alone.
  EXPECT_EQ(PciExpressRead32(PciExpressAddress(0, 0x1F, 0, 0)), 0x7A068086u);
  EXPECT_EQ(PciExpressRead16(PciExpressAddress(0, 0x16, 0, 0)), 0xFFFF);

  // Low memory.
  std::memcpy(Sim.Hardware().LowMemory() + 0xF8000, "$QV", 3);
  char Read[3] = {};
  EXPECT_TRUE(ReadLowMemory(0xF8000, Read, 3));
  EXPECT_EQ(std::memcmp(Read, "$QV", 3), 0);
  // Three bytes from 0xFFFFE would end at 0x100000, the first address above 1 MiB, so the read is
  // refused even though its first two bytes lie below.
  EXPECT_FALSE(ReadLowMemory(0xFFFFE, Read, 3));
}

// The keyboard controller is reset with the platform, as QEMU's is: a byte
// nobody read is gone; a stuck status (a fault of the hardware) and the
// record of writes stay.
TEST_F(PlatformTest, AResetEmptiesTheKeyboardControllersOutput) {
  Sim.Kbc().WritePort(0x64, KeyboardControllerModel::WRITE_KEYBOARD_OUTPUT);
  Sim.Kbc().WritePort(0x60, 0x39);
  Sim.Kbc().ForceStatus(KeyboardControllerModel::INPUT_FULL);
  // Without a byte pending before the reset, the check for an empty output buffer afterwards would
  // prove nothing.
  ASSERT_NE(Sim.Kbc().Status() & KeyboardControllerModel::OUTPUT_FULL, 0);
  // The fixture has already booted the machine, so this second boot is the reset under test.
  Sim.Boot();
  EXPECT_EQ(Sim.Kbc().Status() & KeyboardControllerModel::OUTPUT_FULL, 0);
  EXPECT_NE(Sim.Kbc().Status() & KeyboardControllerModel::INPUT_FULL, 0);
  // Only the two port writes count; forcing the status and booting add nothing to the record.
  EXPECT_EQ(Sim.Kbc().Writes().size(), 2u);
}

TEST_F(PlatformTest, ConsoleOutputIsCapturedAndModesComeFromTheTable) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = Sim.SystemTable()->ConOut;
  Out->OutputString(Out, u"Press F6 for ME setup\r\n");
  // Splits the two views checked below: Text() keeps everything written since boot, Screen() only
  // what followed the last clear.
  Out->ClearScreen(Out);
  Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  Out->OutputString(Out, u"Intel USBr\u00e9");
  EXPECT_EQ(Sim.ConOut().Text(), "Press F6 for ME setup\r\nIntel USBr\xC3\xA9");
  EXPECT_EQ(Sim.ConOut().Screen(), "Intel USBr\xC3\xA9");
  // The foreground is in the low four bits and the background above them: yellow 0x0E with blue
  // 0x01 shifted left by four gives 0x1E.
  EXPECT_EQ(Out->Mode->Attribute, 0x1E);
  // The cursor counts characters, not UTF-8 bytes: "Intel USBr" is 10 and the accented letter one
  // more, though it takes two bytes in the captured text.
  EXPECT_EQ(Out->Mode->CursorColumn, 11);
  UINTN Columns = 0, Rows = 0;
  EXPECT_EQ(Out->QueryMode(Out, 2, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 100u);
  // Mode 1 lies below MaxMode, which is 4, and is still refused: MaxMode bounds the mode numbers
  // and does not promise that each one exists. Mode 9 below is outside the range altogether.
  EXPECT_EQ(Out->QueryMode(Out, 1, &Columns, &Rows), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetMode(Out, 9), EFI_UNSUPPORTED);
  // Columns count from 0, so 79 is the last one in an 80-column mode and 80 is the first refused.
  EXPECT_EQ(Out->SetCursorPosition(Out, 80, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->Mode->MaxMode, 4);
  EXPECT_EQ(Sim.Trace().Count("ConOut.OutputString"), 2u);
}

// Shared by the tests that register OnKey, since a key notification function receives only the key
// and no context pointer. Each of those tests clears it first, or it would see keys left by
// another.
std::vector<UINT16> gNotified;
EFI_STATUS EFIAPI OnKey(EFI_KEY_DATA *Key) {
  gNotified.push_back(Key->Key.ScanCode);
  return EFI_SUCCESS;
}

TEST_F(PlatformTest, KeyNotificationsRunAtCallbackLevelForMatchingKeys) {
  gNotified.clear();
  VOID *Interface = nullptr;
  ASSERT_EQ(BS->LocateProtocol(&gEfiSimpleTextInputExProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  auto *InEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(Interface);
  // F4 with no shift key, as a hotkey table states it.
  EFI_KEY_DATA F4{};
  F4.Key.ScanCode = SCAN_F4;
  // The top bit marks the shift state as valid. With it set, the zero bits below say that no shift
  // key is held, rather than leaving the shift state unstated.
  F4.KeyState.KeyShiftState = 0x80000000;
  VOID *Handle = nullptr;
  ASSERT_EQ(InEx->RegisterKeyNotify(InEx, &F4, &OnKey, &Handle), EFI_SUCCESS);

  Sim.ConIn().Press(SCAN_F6);
  Sim.ConIn().Press(SCAN_F4, 0, 0x00000002);  // with left shift: another key
  EXPECT_TRUE(gNotified.empty());
  // TPL_NOTIFY is above TPL_CALLBACK, so the notification for the next key stays pending until the
  // level drops again.
  EFI_TPL Old = BS->RaiseTPL(TPL_NOTIFY);
  Sim.ConIn().Press(SCAN_F4);
  EXPECT_TRUE(gNotified.empty());
  // Lowering the level runs the pending notification before this call returns, so the result can
  // be checked on the next line.
  BS->RestoreTPL(Old);
  // One entry for three presses: F6 is not the registered key, and F4 with left shift does not
  // match a registration that asks for no shift.
  EXPECT_EQ(gNotified, (std::vector<UINT16>{SCAN_F4}));
  // The keys stay readable.
  EFI_KEY_DATA Key{};
  // F6 was pressed first and comes out first, so notifying neither consumes keys nor changes their
  // order.
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.Key.ScanCode, SCAN_F6);
  ASSERT_EQ(InEx->UnregisterKeyNotify(InEx, Handle), EFI_SUCCESS);
  Sim.ConIn().Press(SCAN_F4);
  // Still the one entry from before: the press after unregistering is not reported, although the
  // same function and key were registered earlier.
  EXPECT_EQ(gNotified.size(), 1u);
}

TEST_F(PlatformTest, AKeyboardPluggedInLaterIsReportedAndItsKeysReachTheSplitter) {
  gNotified.clear();
  EFI_EVENT Event = nullptr;
  // The notification function does nothing, because the test polls with the registration value
  // instead. An event is still required to register for a protocol.
  ASSERT_EQ(BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, [](EFI_EVENT, VOID *) EFIAPI {}, nullptr, &Event),
            EFI_SUCCESS);
  VOID *Registration = nullptr;
  // Registration has to come before the keyboard is added; the later search reports only handles
  // that gained the protocol after this point.
  ASSERT_EQ(BS->RegisterProtocolNotify(&gEfiSimpleTextInputExProtocolGuid, Event, &Registration), EFI_SUCCESS);
  auto &Usb = Sim.Add<sim::Keyboard>("USB keyboard", 3);
  EFI_HANDLE Found = nullptr;
  // Room for a single handle is enough, since a search by registration returns one new handle per
  // call.
  UINTN Size = sizeof Found;
  ASSERT_EQ(BS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Usb.Handle());

  VOID *Interface = nullptr;
  // The protocol is opened on the handle just found. LocateProtocol could return the console's
  // instance, and the registration below must land on the new keyboard itself.
  ASSERT_EQ(BS->HandleProtocol(Found, &gEfiSimpleTextInputExProtocolGuid, &Interface), EFI_SUCCESS);
  auto *InEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(Interface);
  EFI_KEY_DATA F6{};
  // The shift state stays 0 here, unlike in the F4 test: without the valid bit the registration
  // says nothing about shift keys.
  F6.Key.ScanCode = SCAN_F6;
  VOID *Handle = nullptr;
  ASSERT_EQ(InEx->RegisterKeyNotify(InEx, &F6, &OnKey, &Handle), EFI_SUCCESS);
  Usb.Press(SCAN_F6);
  EXPECT_EQ(gNotified, (std::vector<UINT16>{SCAN_F6}));
  EFI_INPUT_KEY Key{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = Sim.SystemTable()->ConIn;
  // The key was pressed on the USB keyboard but is read from the system table's console input,
  // which shows that the splitter passes on keys of a device added after boot.
  ASSERT_EQ(ConIn->ReadKeyStroke(ConIn, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_F6);
  EXPECT_EQ(Sim.Trace().Count("Keyboard.RegisterKeyNotify"), 1u);
}

TEST_F(PlatformTest, PcdTokensAreReadAndEverySetIsRecorded) {
  constexpr EFI_GUID Space = {0xA1AFF049, 0xFDEB, 0x442A, {0xB3, 0x20, 0x13, 0xAB, 0x4C, 0xB7, 0x2B, 0xBC}};
  // Values preset through the model are not recorded as sets; only those made through the
  // protocols are, which is why two are expected below and not four.
  Sim.Pcd().SetBool(12, true);
  Sim.Pcd().SetBoolEx(Space, 7, true);
  VOID *Found = nullptr;
  // Two protocols work on one store: this one addresses a token by number alone, the other by
  // token space GUID and number. Found is reused, so each pointer is cast before the next lookup
  // overwrites it.
  ASSERT_EQ(BS->LocateProtocol(&gPcdProtocolGuid, nullptr, &Found), EFI_SUCCESS);
  auto *Edk2 = static_cast<PCD_PROTOCOL *>(Found);
  ASSERT_EQ(BS->LocateProtocol(&gEfiPcdProtocolGuid, nullptr, &Found), EFI_SUCCESS);
  auto *Pi = static_cast<EFI_PCD_PROTOCOL *>(Found);
  EXPECT_EQ(Edk2->GetBool(12), TRUE);
  // Token 13 was never given a value. It reads as FALSE and leaves its number in UnknownReads, so
  // a test can tell a missing token from one set to FALSE.
  EXPECT_EQ(Edk2->GetBool(13), FALSE);
  EXPECT_EQ(Pi->GetBool(&Space, 7), TRUE);
  EXPECT_EQ(Edk2->SetBool(12, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Pi->SetBool(&Space, 7, FALSE), EFI_SUCCESS);
  EXPECT_FALSE(Sim.Pcd().GetBool(12));
  EXPECT_FALSE(Sim.Pcd().GetBoolEx(Space, 7));
  ASSERT_EQ(Sim.Pcd().Sets().size(), 2u);
  EXPECT_EQ(Sim.Pcd().Sets()[1].Token, 7u);
  EXPECT_EQ(Sim.Pcd().UnknownReads(), (std::vector<std::string>{"13"}));
}

TEST_F(PlatformTest, StatusCodesAreRecordedWithTheirData) {
  VOID *Found = nullptr;
  ASSERT_EQ(BS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Found), EFI_SUCCESS);
  auto *StatusCode = static_cast<EFI_STATUS_CODE_PROTOCOL *>(Found);
  // The payload has to follow the header directly, as the header's Size field, 4 here, says how
  // many bytes come after it. The header is 20 bytes long, so a UINT32 behind it needs no padding.
  struct {
    EFI_STATUS_CODE_DATA Header;
    UINT32 Payload;
  } Data = {{sizeof(EFI_STATUS_CODE_DATA), 4, {}}, 0x11223344};
  constexpr EFI_GUID Caller = {0xD77C900D, 0xA1C7, 0x41C5, {0xB9, 0x89, 0x0C, 0x3D, 0x37, 0xFC, 0xA4, 0x32}};
  StatusCode->ReportStatusCode(EFI_PROGRESS_CODE, 0x03051001, 0, &Caller, &Data.Header);
  ASSERT_EQ(Sim.StatusCodes().Reports().size(), 1u);
  const sim::StatusCodeReport &Report = Sim.StatusCodes().Reports()[0];
  EXPECT_EQ(Report.Value, 0x03051001u);
  EXPECT_TRUE(*Report.CallerId == Caller);
  // The record holds header and payload together, 20 + 4 bytes. The last four are the payload in
  // little-endian order, so 0x11223344 is stored as 44 33 22 11.
  ASSERT_EQ(Report.Data.size(), 24u);
  EXPECT_EQ(sim::Bytes(Report.Data.end() - 4, Report.Data.end()), (sim::Bytes{0x44, 0x33, 0x22, 0x11}));
}

TEST_F(PlatformTest, RegisteredImagesLoadFromTheirPathAndStart) {
  sim::Bytes Volume = sim::path::Build({sim::path::PciRoot(0), sim::path::PciNode(0x14, 0)});
  // This path is the start of the image's path below. That match is how the loaded image gets its
  // device handle, with the rest of the path left over as its file path.
  EFI_HANDLE VolumeHandle = Sim.AddDevicePathHandle(Volume, "usb volume");
  sim::Bytes File = sim::path::FileNode(u"\\EFI\\BOOT\\BOOTX64.EFI");
  sim::Bytes ImagePath = sim::path::Build({sim::path::PciRoot(0), sim::path::PciNode(0x14, 0), File});
  EFI_HANDLE SeenDevice = nullptr;
  sim::Bytes SeenFile;
  sim::ImageSpec Loader;
  Loader.Name = "BOOTX64.EFI";
  Loader.DevicePath = ImagePath;
  // The entry writes to the test's own variables by reference, so they must outlive StartImage. It
  // returns an error on purpose, to follow what happens to an image that fails.
  Loader.Entry = [&](sim::Machine &M, EFI_HANDLE Image) {
    auto *Info = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(M.Handles().Interface(Image, gEfiLoadedImageProtocolGuid));
    SeenDevice = Info->DeviceHandle;
    // A copy is kept because the protocol belongs to the image, which no longer exists once its
    // entry has failed.
    SeenFile = sim::path::Copy(Info->FilePath);
    return EFI_LOAD_ERROR;
  };
  Loader.ExitData = u"no OS";
  Sim.RegisterImage(Loader);
  sim::ImageSpec Unsigned = Loader;
  Unsigned.Name = "unsigned";
  Unsigned.DevicePath = sim::path::Build({sim::path::PciRoot(0), sim::path::FileNode(u"x.efi")});
  // The copied specification still has the loader's entry, but with this load status StartImage
  // refuses the image before the entry can run.
  Unsigned.LoadStatus = EFI_SECURITY_VIOLATION;
  Sim.RegisterImage(Unsigned);

  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(BS->LoadImage(TRUE, Sim.DriverImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(ImagePath.data()),
                          nullptr, 0, &Image),
            EFI_SUCCESS);
  UINTN ExitSize = 0;
  CHAR16 *ExitData = nullptr;
  EXPECT_EQ(BS->StartImage(Image, &ExitSize, &ExitData), EFI_LOAD_ERROR);
  EXPECT_EQ(SeenDevice, VolumeHandle);
  EXPECT_EQ(SeenFile, sim::path::Build({File}));
  ASSERT_NE(ExitData, nullptr);
  EXPECT_EQ(std::u16string(ExitData), u"no OS");
  // Exit data comes from the pool and belongs to the caller of StartImage, so it must be freed
  // here or it would remain as a leak.
  BS->FreePool(ExitData);
  // The failed image is unloaded by the firmware.
  EXPECT_EQ(BS->UnloadImage(Image), EFI_INVALID_PARAMETER);

  sim::Bytes UnsignedPath = Unsigned.DevicePath;
  // A security violation is the one load failure that still yields an image handle. That is why
  // the handle can be passed to StartImage and has to be unloaded afterwards.
  ASSERT_EQ(BS->LoadImage(TRUE, Sim.DriverImageHandle(),
                          reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(UnsignedPath.data()), nullptr, 0, &Image),
            EFI_SECURITY_VIOLATION);
  EXPECT_EQ(BS->StartImage(Image, nullptr, nullptr), EFI_SECURITY_VIOLATION);
  // A refused start leaves the image loaded, so unloading succeeds here. For the image that ran
  // and failed above, the same call was invalid.
  EXPECT_EQ(BS->UnloadImage(Image), EFI_SUCCESS);
  // From a buffer: found by its bytes, and without a path.
  sim::ImageSpec FromMemory;
  FromMemory.Name = "from memory";
  FromMemory.Buffer = {'M', 'Z', 0x90, 0x00};
  FromMemory.Entry = [](sim::Machine &, EFI_HANDLE) { return EFI_SUCCESS; };
  Sim.RegisterImage(FromMemory);
  // The copy has the same bytes at another address, so the image can only be matched by content
  // and not by pointer.
  sim::Bytes Copy = FromMemory.Buffer;
  ASSERT_EQ(BS->LoadImage(FALSE, Sim.DriverImageHandle(), nullptr, Copy.data(), Copy.size(), &Image), EFI_SUCCESS);
  EXPECT_EQ(BS->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Sim.LoadedImages().History().back().Image, "from memory");

  sim::Bytes Unknown = sim::path::Build({sim::path::PciRoot(3)});
  EXPECT_EQ(BS->LoadImage(TRUE, Sim.DriverImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Unknown.data()),
                          nullptr, 0, &Image),
            EFI_NOT_FOUND);
}

TEST_F(PlatformTest, TheWatchdogResetsTheMachineWhenItExpiresInVirtualTime) {
  // Run catches the reset that ends the boot inside the second stall and hands it back in the
  // result.
  sim::RunResult Result = Sim.Run([&] {
    BS->SetWatchdogTimer(300, 0, 0, nullptr);
    // Stall takes microseconds: this is 299 s, one second short of the 300 s timeout.
    BS->Stall(299'000'000);
    BS->SetWatchdogTimer(300, 0, 0, nullptr);  // re-armed: 300 s from now
    // The timer set at 299 s expires at 599 s, one second before this stall would end at 600 s.
    // Had the second call not restarted it, the reset would have come at 300 s.
    BS->Stall(301'000'000);
  });
  ASSERT_TRUE(Result.Reset.has_value());
  EXPECT_TRUE(Result.Reset->ByWatchdog);
  const auto &Calls = Sim.Events().WatchdogCalls();
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[1].TimeNs, 299'000'000'000u);
  // Virtual time stops at the moment of expiry, 599 s, and does not run on to the end of the
  // stall.
  EXPECT_EQ(Sim.Now(), 599'000'000'000u);
}

}  // namespace

namespace {

using DeviceTest = sim::MachineTest;

// This fixture does not boot by itself, so the device can be added before the first boot and the
// test decides when each boot happens.
TEST_F(DeviceTest, ADeviceIsInstalledAtEveryBootAndItsHardwareSurvivesResets) {
  auto &Heci = Sim.Add<sim::PciDevice>(sim::PciFunction{.Name = "ME host interface", .Device = 0x16, .DeviceId = 0x7AE8});
  Sim.Boot();
  EFI_HANDLE First = Heci.Handle();
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(Sim.Handles().FindByDevicePath(Heci.DevicePath()), First);
  Sim.Pci().SetConfig16(0, 0x16, 0, 0x40, 0x0255);
  Sim.Boot();
  // The handle is asked for again and not compared with First, because each boot installs the
  // device anew.
  EXPECT_EQ(Sim.Handles().FindByDevicePath(Heci.DevicePath()), Heci.Handle());
  EXPECT_EQ(PciExpressRead16(PciExpressAddress(0, 0x16, 0, 0x40)), 0x0255);
}

// One configuration space, two ways in: what PCI I/O writes the window
// reads and the other way round, across a reset too.
TEST_F(DeviceTest, APciFunctionShowsTheSameConfigurationThroughPciIoAndTheWindow) {
  auto &Xhci = Sim.Add<sim::PciDevice>(sim::PciFunction{.Name = "xhci", .Device = 0x14, .Function = 3, .VendorId = 0x8087,
                                                        .DeviceId = 0xA36D, .BaseClass = 0x0C, .SubClass = 0x03,
                                                        .Interface = 0x30, .RomImage = {0x55, 0xAA, 0x01}});
  Sim.Boot();
  auto *PciIo = static_cast<EFI_PCI_IO_PROTOCOL *>(Sim.Handles().Interface(Xhci.Handle(), gEfiPciIoProtocolGuid));
  ASSERT_NE(PciIo, nullptr);
  UINT8 Header[12] = {};
  ASSERT_EQ(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, 0, sizeof(Header), Header), EFI_SUCCESS);
  // Multi-byte fields are little-endian: vendor 0x8087 is 87 80 and device 0xA36D is 6D A3. The
  // last three bytes are the class code from the low end up: interface, subclass, base class.
  EXPECT_EQ(sim::Bytes(Header, Header + 12),
            (sim::Bytes{0x87, 0x80, 0x6D, 0xA3, 0, 0, 0, 0, 0, 0x30, 0x03, 0x0C}));
  EXPECT_EQ(PciExpressRead32(PciExpressAddress(0, 0x14, 3, 0)), 0xA36D8087u);

  UINT32 Written = 0x11223344;
  // The count is in units of the width, so 1 here means four bytes.
  ASSERT_EQ(PciIo->Pci.Write(PciIo, EfiPciIoWidthUint32, 0x50, 1, &Written), EFI_SUCCESS);
  EXPECT_EQ(PciExpressRead32(PciExpressAddress(0, 0x14, 3, 0x50)), 0x11223344u);
  // Offset 0x104 is beyond the first 256 bytes, so this also covers the extended configuration
  // space.
  PciExpressWrite16(PciExpressAddress(0, 0x14, 3, 0x104), 0xBEEF);
  UINT16 Read = 0;
  ASSERT_EQ(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, 0x104, 1, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read, 0xBEEF);
  // A 4-byte read at 0xFFE would end at 0x1002, past the limit of 0x1000.
  EXPECT_EQ(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, 0xFFE, 1, &Read), EFI_UNSUPPORTED) << "past the 4 KiB";

  // Each variable starts with a value other than the one expected, so an output that GetLocation
  // leaves unwritten is noticed.
  UINTN Segment = 9, Bus = 9, Device = 0, Function = 0;
  ASSERT_EQ(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINTN>({Segment, Bus, Device, Function}), std::vector<UINTN>({0, 0, 0x14, 3}));
  ASSERT_EQ(PciIo->RomSize, 3u);
  EXPECT_EQ(sim::Bytes(static_cast<UINT8 *>(PciIo->RomImage), static_cast<UINT8 *>(PciIo->RomImage) + 3),
            (sim::Bytes{0x55, 0xAA, 0x01}));
  UINT64 Supported = 1;
  EXPECT_EQ(PciIo->Attributes(PciIo, EfiPciIoAttributeOperationSupported, 0, &Supported), EFI_SUCCESS);
  EXPECT_EQ(Xhci.AttributeCalls.size(), 1u);

  Sim.Boot();
  // The interface is looked up again, as a pointer from the previous boot must not be used after a
  // reset.
  PciIo = static_cast<EFI_PCI_IO_PROTOCOL *>(Sim.Handles().Interface(Xhci.Handle(), gEfiPciIoProtocolGuid));
  ASSERT_EQ(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, 0x50, 1, &Written), EFI_SUCCESS);
  EXPECT_EQ(Written, 0x11223344u) << "configuration is hardware: it survives the reset";
}

// A function on another segment answers PCI I/O only; the window at
// 0xF8000000 is segment 0's.
TEST_F(DeviceTest, AFunctionOnAnotherSegmentIsOutsideTheWindow) {
  auto &Far = Sim.Add<sim::PciDevice>(
      sim::PciFunction{.Name = "far", .Device = 2, .DeviceId = 0x1234, .Segment = 1, .Bus = 5});
  Sim.Boot();
  // The bus, device and function are those of the added device, yet the window finds nothing
  // there, because its addresses carry no segment number.
  EXPECT_EQ(PciExpressRead16(PciExpressAddress(5, 2, 0, 2)), 0xFFFF);
  auto *PciIo = static_cast<EFI_PCI_IO_PROTOCOL *>(Sim.Handles().Interface(Far.Handle(), gEfiPciIoProtocolGuid));
  UINT16 DeviceId = 0;
  ASSERT_EQ(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, 2, 1, &DeviceId), EFI_SUCCESS);
  EXPECT_EQ(DeviceId, 0x1234);
  EXPECT_EQ(PciIo->RomSize, 0u);
  EXPECT_EQ(PciIo->RomImage, nullptr);
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 9;
  ASSERT_EQ(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINTN>({Segment, Bus, Device, Function}), std::vector<UINTN>({1, 5, 2, 0}));
}

}  // namespace

namespace {

TEST(HobListTest, GuidHobsFollowTheHandOffTableAsPeersReadThem) {
  // The fields are chosen so that the GUID's bytes in memory run from 00 to 0F. A wrong byte order
  // in any field shows up at once in the dump below.
  constexpr EFI_GUID Owner = {0x03020100, 0x0504, 0x0706, {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}};
  sim::HobList Hobs;
  Hobs.SetBootMode(BOOT_IN_RECOVERY_MODE);
  Hobs.AddGuidHob(Owner, {0xA1, 0xA2, 0xA3});
  // The list is held in 64-bit words, which gives it the 8-byte alignment HOBs need; its length in
  // bytes is therefore the word count times 8.
  std::vector<uint64_t> Storage = Hobs.Build();
  auto *Bytes8 = reinterpret_cast<const uint8_t *>(Storage.data());
  sim::Bytes List(Bytes8, Bytes8 + Storage.size() * 8);
  ASSERT_EQ(List.size(), 56u + 32u + 8u);
  // Hand-off table: type 1, length 56, version 9, boot mode 0x20.
  EXPECT_EQ(sim::Bytes(List.begin(), List.begin() + 16),
            (sim::Bytes{0x01, 0x00, 0x38, 0x00, 0, 0, 0, 0, 0x09, 0, 0, 0, 0x20, 0, 0, 0}));
  // This is an absolute address into Storage: 56 + 32 = 88, where the end marker starts. A copy of
  // the words elsewhere would still point into the original.
  EXPECT_EQ(reinterpret_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(Bytes8)->EfiEndOfHobList,
            reinterpret_cast<uintptr_t>(Bytes8 + 88));
  // GUID HOB: type 4, length 32 (24 + 3 data bytes, padded to 8), the
  // GUID, the data, zero padding; then the end of the list.
  EXPECT_EQ(sim::Bytes(List.begin() + 56, List.end()),
            (sim::Bytes{0x04, 0x00, 0x20, 0x00, 0, 0, 0, 0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                        0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xA1, 0xA2, 0xA3, 0, 0, 0, 0, 0,
                        0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0}));
}

}  // namespace

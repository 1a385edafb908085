/** @file
  Reading the image a boot option names: the removable-media default file
  with its PE header checks, USB short forms, firmware-volume files, file
  paths on volumes, load-file devices and hard-drive short forms.
**/
#include <algorithm>
#include <cstring>

#include "support/BootExecFixture.h"
#include "images/BootImage.h"
#include "images/DefaultBootFile.h"
#include "images/FirmwareVolume.h"
#include "paths/ShortFormExpansion.h"
#include "paths/UsbShortForm.h"

namespace bootexec_test {
namespace {

using sim::path::Build;
using sim::path::FileNode;
using sim::path::PciNode;
using sim::path::PciRoot;

// Expected paths are compared byte for byte with a node built from this string, so its case and
// backslashes are part of the results.
const char16_t *LOADER = u"\\EFI\\BOOT\\BOOTX64.EFI";
// Shared by the simulated sticks and by WwidNode, so in the WWID tests the IDs agree and the
// outcome hangs on the serial, the interface or the languages.
constexpr UINT16 STICK_VENDOR = 0x0781;
constexpr UINT16 STICK_PRODUCT = 0x5581;

// Head holds the node header and its fixed fields, and Text follows as UTF-16, low byte first and
// without an added null. The length bytes 2 and 3 are taken as given; nothing here computes them.
Bytes Node(std::initializer_list<UINT8> Head, std::u16string_view Text = {}) {
  Bytes Out(Head);
  for (char16_t C : Text) {
    Out.push_back(static_cast<UINT8>(C));
    Out.push_back(static_cast<UINT8>(C >> 8));
  }
  return Out;
}

// USB WWID node with interface 0 and the stick's IDs.
Bytes WwidNode(std::u16string_view Serial, UINT16 Interface = 0) {
  // Ten fixed bytes come before the serial: header, interface, vendor and product, all
  // little-endian, so 0x0781 is stored as 0x81, 0x07. The high byte of the interface is fixed at
  // 0, which limits Interface to 255.
  return Node({MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, 0, 0, static_cast<UINT8>(Interface), 0,
               STICK_VENDOR & 0xFF, STICK_VENDOR >> 8, STICK_PRODUCT & 0xFF, STICK_PRODUCT >> 8},
              Serial);
}

// Tests attach their media first, then call StartDriver, then Read. Disks take SATA ports in the
// order they are attached, starting at 0, and the Port arguments of the path helpers count on
// that.
class BootImageTest : public BootExecTest {
 protected:
  // Holds copies, so that Read can free the pool buffers before a test compares anything.
  struct Result {
    Bytes Image;
    Bytes Path;  // empty when the call left null
  };
  // ReadBootImage gets the address of the path pointer and may leave a different path or null
  // there. A pool copy is handed in for that reason, and whatever pointer is left afterwards is
  // the one freed.
  Result Read(const Bytes &OptionPath) {
    EFI_DEVICE_PATH_PROTOCOL *Path = PoolPath(OptionPath);
    // A non-zero start value: the check for 0 on failure then proves that the call wrote the size
    // itself.
    UINTN Size = 12345;
    auto *Image = static_cast<UINT8 *>(ReadBootImage(&Path, &Size));
    Result Out;
    // A null image must come with size 0 and a null path. Every test that expects an empty image
    // checks this as well, because it goes through here.
    if (Image != nullptr) {
      Out.Image.assign(Image, Image + Size);
    } else {
      EXPECT_EQ(Size, 0u);
      EXPECT_EQ(Path, nullptr);
    }
    if (Path != nullptr) {
      Out.Path = BytesOf(Path);
    }
    FreePool(Image);
    FreePool(Path);
    return Out;
  }
  // Path (without its end) followed by Nodes.
  static Bytes Join(const Bytes &Path, const std::vector<Bytes> &Nodes) {
    // The last four bytes of Path are its end node. They are dropped because a reader would stop
    // there and never see Nodes; Build supplies the new end. Path must therefore be a complete
    // path.
    Bytes Out(Path.begin(), Path.end() - 4);
    Bytes Tail = Build(Nodes);
    Out.insert(Out.end(), Tail.begin(), Tail.end());
    return Out;
  }
  // A disk with one MBR partition whose volume holds Files.
  std::shared_ptr<sim::Medium> DiskWithVolume(UINT32 Signature, std::vector<std::pair<std::u16string, Bytes>> Files,
                                              bool Removable = false) {
    // Start 64 and length 128 must stay the same as in VolumePath, which rebuilds this partition's
    // node for the expected results.
    auto Disk = AttachDisk(MbrImage(Signature, {{64, 128}}), Removable);
    auto Tree = NewTree();
    for (auto &[Name, Data] : Files) {
      Tree->AddFile(Name, Data);
    }
    // The key is the partition number, the same 1 that VolumePath puts into its hard-drive node.
    Disk->Volumes[1] = Tree;
    return Disk;
  }
  Bytes VolumePath(UINT16 Port, UINT32 Signature) const { return PartitionPath(Port, MbrHdNode(Signature, 1, 64, 128)); }

  // A USB host controller at Pci(0x14, 0) with a stick holding the loader.
  sim::UsbFunction &Stick(std::u16string Serial, Bytes Loader, bool Marked = false) {
    // The host controller is added with the first stick and shared by later ones, so tests without
    // a stick have no USB controller at all.
    if (Usb_ == nullptr) {
      Usb_ = &Sim.Add<sim::UsbHostController>(sim::XhciFunction("USB controller", 0x14, 0));
    }
    // Sticks_ numbers the sticks 0, 1 and so on, and tests pass that number to UsbNode or
    // StickVolumePath as the port. The values 0x08, 0x06, 0x50 are the ones the class short form
    // test searches for.
    sim::UsbFunction Function = sim::UsbFunction::Make("stick", static_cast<UINT8>(Sticks_++), STICK_VENDOR,
                                                       STICK_PRODUCT, 0, 0x08, 0x06, 0x50, std::move(Serial));
    Function.Disk = std::make_shared<sim::Medium>();
    Function.Disk->Data = MbrImage(0x57C4, {{64, 128}});
    Function.Disk->Removable = true;
    auto Tree = NewTree();
    Tree->AddFile(LOADER, std::move(Loader));
    Tree->Marked = Marked;
    Function.Disk->Volumes[1] = Tree;
    // The caller gets a reference to the plugged function and can still change it, as the test
    // that clears Languages does before StartDriver.
    return Usb_->Plug(std::move(Function));
  }
  Bytes StickVolumePath(UINT8 Port) const {
    // Repeats the controller location, disk signature and partition range used in Stick; a change
    // in one place has to be made in the other.
    return Build({PciRoot(), PciNode(0x14, 0), sim::UsbNode(Port, 0), MbrHdNode(0x57C4, 1, 64, 128)});
  }

  void ConnectAll() {
    for (EFI_HANDLE Handle : Sim.Handles().Handles()) {
      // Connects recursively, so that partitions and file systems above a disk appear too. The
      // status is ignored, because the loop also passes handles that no driver manages.
      gBS->ConnectController(Handle, nullptr, nullptr, TRUE);
    }
  }
  // Looks the volume up by its full device path. The partition handle has to exist by then, which
  // is why the test that uses this calls ConnectAll first.
  EFI_HANDLE VolumeHandle(UINT16 Port, UINT32 Signature) { return Sim.Handles().FindByDevicePath(VolumePath(Port, Signature)); }

  // Null until the first call of Stick. Tests that connect the controller themselves use it
  // unchecked, so they must plug in a stick beforehand.
  sim::UsbHostController *Usb_ = nullptr;
  int Sticks_ = 0;
};

// Both partitions hold a default file, but the first one is a boot-service driver (subsystem 11).
// The search must go on to partition 2 instead of giving up at the first file it finds.
TEST_F(BootImageTest, BareRemovableDiskBootsTheVolumeWithAnX64Application) {
  Bytes Driver = PeImage(0x8664, 11);
  // The last argument sets the length of the file. Giving images different lengths is how many
  // tests here tell which file was read.
  Bytes Application = PeImage(0x8664, 10, 0x020B, 2048);
  auto Disk = AttachDisk(MbrImage(0xD15C, {{40, 60}, {120, 100}}), true);
  Disk->Volumes[1] = NewTree();
  Disk->Volumes[1]->AddFile(LOADER, Driver);
  Disk->Volumes[2] = NewTree();
  Disk->Volumes[2]->AddFile(LOADER, Application);
  StartDriver();

  Result R = Read(DiskPath(0));
  EXPECT_EQ(R.Image, Application);
  // The option named the bare disk; the path that comes back names partition 2, from 120 with
  // length 100, and the file on it.
  EXPECT_EQ(R.Path, Join(PartitionPath(0, MbrHdNode(0xD15C, 2, 120, 100)), {FileNode(LOADER)}));
}

// Reads the same disk twice with a new medium in between. Signature, partition start and loader
// length all change, so anything kept from the first read would show in the image or in the path.
TEST_F(BootImageTest, ExchangedMediumIsSeenAtTheNextBoot) {
  Bytes First = PeImage(0x8664, 10, 0x020B, 1111);
  Bytes Second = PeImage(0x8664, 10, 0x020B, 2222);
  auto Disk = DiskWithVolume(0xD15C, {{LOADER, First}}, true);
  StartDriver();
  EXPECT_EQ(Read(DiskPath(0)).Image, First);

  auto Tree = NewTree();
  Tree->AddFile(LOADER, Second);
  Disk->Exchange(MbrImage(0xE0E0, {{32, 100}}));
  // Replaces the whole map, so the first loader cannot be reached any more.
  Disk->Volumes = {{1, Tree}};
  Result R = Read(DiskPath(0));
  EXPECT_EQ(R.Image, Second);
  EXPECT_EQ(R.Path, Join(PartitionPath(0, MbrHdNode(0xE0E0, 1, 32, 100)), {FileNode(LOADER)}));
}

struct HeaderRow {
  const char *Case;
  Bytes File;
  bool Boots;
};

// GoogleTest calls this to print a parameter; without it a failure would dump the raw bytes of the
// row instead of its name.
void PrintTo(const HeaderRow &Row, std::ostream *Out) { *Out << Row.Case; }

// Image is taken by value, so the caller's bytes stay as they were. Offset plus the number of
// values must lie within the image, since nothing checks it.
Bytes Patched(Bytes Image, size_t Offset, std::initializer_list<UINT8> Values) {
  std::copy(Values.begin(), Values.end(), Image.begin() + Offset);
  return Image;
}

class DefaultFileHeaderTest : public BootImageTest, public ::testing::WithParamInterface<HeaderRow> {};

// The outcome compared is whether an image came back at all. For refused files Read also checks
// that the size is 0 and the path null.
TEST_P(DefaultFileHeaderTest, DecidesWhetherTheVolumeBoots) {
  DiskWithVolume(0xD15C, {{LOADER, GetParam().File}}, true);
  StartDriver();
  Result R = Read(DiskPath(0));
  EXPECT_EQ(!R.Image.empty(), GetParam().Boots);
}

// The machine, subsystem and magic rows vary one field of an x64 application. The PE offsets are
// little-endian: {0x00, 0x10, 0, 0} is 0x1000 and {0x00, 0x03, 0, 0} is 0x300. The offset
// 0xFFFFFFF0 also tests for overflow: adding the 24 bytes of signature and COFF header in 32 bits
// would wrap around to 8, which looks like a valid place in the file.
INSTANTIATE_TEST_SUITE_P(
    Headers, DefaultFileHeaderTest,
    ::testing::Values(HeaderRow{"x64 application PE32+", PeImage(0x8664, 10, 0x020B), true},
                      HeaderRow{"x64 application PE32", PeImage(0x8664, 10, 0x010B), true},
                      HeaderRow{"EFI byte code application", PeImage(0x0EBC, 10), true},
                      HeaderRow{"IA-32 application", PeImage(0x014C, 10), false},
                      HeaderRow{"AArch64 application", PeImage(0xAA64, 10), false},
                      HeaderRow{"boot service driver", PeImage(0x8664, 11), false},
                      HeaderRow{"runtime driver", PeImage(0x8664, 12), false},
                      HeaderRow{"ROM image magic", PeImage(0x8664, 10, 0x0107), false},
                      HeaderRow{"no MZ", Patched(PeImage(), 0, {'Z', 'M'}), false},
                      HeaderRow{"no PE signature", Patched(PeImage(), 0x80, {'P', 'F'}), false},
                      HeaderRow{"PE offset beyond the file", Patched(PeImage(), 0x3C, {0x00, 0x10, 0, 0}), false},
                      HeaderRow{"PE offset far beyond the file", Patched(PeImage(), 0x3C, {0xF0, 0xFF, 0xFF, 0xFF}),
                                false},
                      HeaderRow{"PE header cut by the end of the file", Patched(PeImage(), 0x3C, {0x00, 0x03, 0, 0}),
                                false},
                      HeaderRow{"shorter than a DOS header", Bytes{'M', 'Z', 0, 0}, false},
                      HeaderRow{"empty file", Bytes{}, false}),
    [](const auto &Info) {
      // GoogleTest accepts letters, digits and underscores in these names, so other characters are
      // replaced: "IA-32 application" becomes "IA_32_application". Row names must still differ
      // from each other after that.
      std::string Name = Info.param.Case;
      for (char &C : Name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can have.
        C = std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
      }
      return Name;
    });

// Calls the header reader directly to tell its failures apart, which an empty result from
// ReadBootImage cannot do: a missing file, a damaged header and a handle without a file system
// each have their own status.
TEST_F(BootImageTest, ReadDefaultFileHeadersReportsWhatFailed) {
  DiskWithVolume(1, {{LOADER, PeImage(0x014C, 10)}});
  DiskWithVolume(2, {{u"\\EFI\\BOOT\\OTHER.EFI", PeImage()}});
  DiskWithVolume(3, {{LOADER, Patched(PeImage(), 0x80, {'N', 'E'})}});
  StartDriver();
  // The volume handles are looked up directly below, with no call of ReadBootImage that could
  // connect the disks on the way.
  ConnectAll();
  UINT8 Dos[64];
  // Room for the PE32+ headers: 4 bytes of signature, 20 of COFF header and 240 of optional
  // header, which is 112 plus 16 directories of 8 bytes.
  UINT8 Pe[264];
  EXPECT_EQ(ReadDefaultFileHeaders(VolumeHandle(0, 1), Dos, Pe), EFI_SUCCESS) << "machine is the caller's test";
  // Judges the bytes left in Pe by the call just before, so it has to stay ahead of the next read
  // into the same buffer.
  EXPECT_FALSE(IsBootableApplicationHeader(Pe));
  EXPECT_EQ(ReadDefaultFileHeaders(VolumeHandle(1, 2), Dos, Pe), EFI_NOT_FOUND);
  EXPECT_EQ(ReadDefaultFileHeaders(VolumeHandle(2, 3), Dos, Pe), EFI_LOAD_ERROR);
  EXPECT_EQ(ReadDefaultFileHeaders(Sata().Pci().Handle(), Dos, Pe), EFI_UNSUPPORTED) << "no file system there";
}

// The SATA volume and the stick's volume both carry the mark and both hold a default file. The bus
// is what decides: the first reads nothing, the second boots.
TEST_F(BootImageTest, MarkedVolumesArePassedOverUnlessOnUsb) {
  DiskWithVolume(0xF1, {{LOADER, PeImage()}}, true);
  Sata().Disks()[0].Disk->Volumes[1]->Marked = true;
  Stick(u"SERIAL1", PeImage(0x8664, 10, 0x020B, 1500), true);
  StartDriver();

  EXPECT_TRUE(Read(DiskPath(0)).Image.empty());
  Result R = Read(Build({PciRoot(), PciNode(0x14, 0), sim::UsbNode(0, 0)}));
  EXPECT_EQ(R.Image.size(), 1500u);
  EXPECT_EQ(R.Path, Join(StickVolumePath(0), {FileNode(LOADER)}));
}

// Nothing is connected before Read, so no USB device handle is there for the first search. The
// read succeeds only if the host controller gets connected and the search is repeated.
TEST_F(BootImageTest, WwidShortFormConnectsTheHostControllersAndSearchesAgain) {
  Bytes Loader = PeImage(0x8664, 10, 0x020B, 3000);
  Stick(u"4C530001230518", Loader);
  StartDriver();

  // The null is appended to a string object because a literal converted by itself would end before
  // it. The node thus carries 15 characters for a serial of 14.
  Result R = Read(Build({WwidNode(std::u16string(u"4C530001230518") + u'\0')}));
  EXPECT_EQ(R.Image, Loader);
  EXPECT_EQ(R.Path, Join(StickVolumePath(0), {FileNode(LOADER)}));
  auto Connects = Sim.Trace().ArgumentsOf("ConnectController");
  // Exactly one connect of the controller is allowed; a second would mean that the search repeats
  // work it has already done.
  EXPECT_EQ(std::count(Connects.begin(), Connects.end(), "USB controller"), 1);
}

struct SerialRow {
  const char *Case;
  // A string object rather than a pointer, so that a trailing null counts as part of the node's
  // text.
  std::u16string NodeSerial;
  UINT16 Interface;
  bool Matches;
};

void PrintTo(const SerialRow &Row, std::ostream *Out) { *Out << Row.Case; }

class WwidSerialTest : public BootImageTest, public ::testing::WithParamInterface<SerialRow> {};

TEST_P(WwidSerialTest, MatchesTheTailOfTheDeviceSerial) {
  Stick(u"4C530001230518", PeImage());
  StartDriver();
  // Connecting without recursion is enough here: the test needs the device's USB I/O handle, not
  // the disk or the volume behind it.
  gBS->ConnectController(Usb_->Pci().Handle(), nullptr, nullptr, FALSE);
  EFI_HANDLE Device = Sim.Handles().Handles(&gEfiUsbIoProtocolGuid).at(0);
  EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
  ASSERT_EQ(HandleProtocol(Device, &UsbIo), EFI_SUCCESS);
  Bytes Path = Build({WwidNode(GetParam().NodeSerial, GetParam().Interface)});
  // The node is the first thing in the built path, so the start of the buffer is the node to
  // match.
  EXPECT_EQ(MatchUsbWwidNode(UsbIo, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data())), GetParam().Matches);
}

// The device serial has 14 characters. "1230518" equals its last 7 and matches, while "1230519"
// differs in the final character and does not. A trailing null in the node is left out of the
// comparison, and a node serial of 15 characters cannot be a tail of 14.
INSTANTIATE_TEST_SUITE_P(
    Serials, WwidSerialTest,
    ::testing::Values(SerialRow{"whole serial", u"4C530001230518", 0, true},
                      SerialRow{"trailing null", std::u16string(u"4C530001230518") + u'\0', 0, true},
                      SerialRow{"tail of the serial", u"1230518", 0, true},
                      SerialRow{"tail with trailing null", std::u16string(u"0518") + u'\0', 0, true},
                      SerialRow{"longer than the device's", u"X4C530001230518", 0, false},
                      SerialRow{"other tail", u"1230519", 0, false},
                      SerialRow{"other interface", u"4C530001230518", 1, false}),
    [](const auto &Info) {
      std::string Name = Info.param.Case;
      for (char &C : Name) {
        C = std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
      }
      return Name;
    });

TEST_F(BootImageTest, WwidNeedsASerialStringAndLanguages) {
  sim::UsbFunction &NoSerial = Stick(u"", PeImage());
  sim::UsbFunction &NoLanguages = Stick(u"77", PeImage());
  // This stick keeps its serial but lists no language in which the string could be requested.
  NoLanguages.Languages.clear();
  StartDriver();
  gBS->ConnectController(Usb_->Pci().Handle(), nullptr, nullptr, FALSE);
  auto Devices = Sim.Handles().Handles(&gEfiUsbIoProtocolGuid);
  // Both devices must be present, or the loop below would pass without having tested one of them.
  ASSERT_EQ(Devices.size(), 2u);
  for (EFI_HANDLE Device : Devices) {
    EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
    ASSERT_EQ(HandleProtocol(Device, &UsbIo), EFI_SUCCESS);
    Bytes Path = Build({WwidNode(u"")});
    EXPECT_FALSE(MatchUsbWwidNode(UsbIo, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data())));
  }
  (void)NoSerial;
}

// Two sticks match the class node behind the same controller. The first holds a driver image, so a
// match alone is not enough: the search must try the next device, on port 1.
TEST_F(BootImageTest, UsbClassShortFormAfterAPrefix) {
  Bytes Loader = PeImage(0x8664, 10, 0x020B, 1234);
  Stick(u"1", PeImage(0x8664, 11));
  Stick(u"2", Loader);
  StartDriver();
  gBS->ConnectController(Usb_->Pci().Handle(), nullptr, nullptr, TRUE);

  // Vendor and product 0xFFFF match any device; class, subclass and protocol must then be 0x08,
  // 0x06, 0x50.
  Bytes ClassNode = Node({MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x06, 0x50});
  Result R = Read(Build({PciRoot(), PciNode(0x14, 0), ClassNode}));
  EXPECT_EQ(R.Image, Loader) << "the first stick's default file is no application";
  EXPECT_EQ(R.Path, Join(StickVolumePath(1), {FileNode(LOADER)}));

  // The 0xFF subclass and protocol match anything, so class 0x03 alone rules out both sticks.
  Bytes OtherClass = Node({MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0xFF, 0xFF});
  EXPECT_TRUE(Read(Build({PciRoot(), PciNode(0x14, 0), OtherClass})).Image.empty());
}

TEST_F(BootImageTest, UsbPrefixLongerThanEveryDevicePathMatchesNothing) {
  Stick(u"1", PeImage());
  StartDriver();
  gBS->ConnectController(Usb_->Pci().Handle(), nullptr, nullptr, TRUE);
  std::vector<Bytes> Nodes = {PciRoot(), PciNode(0x14, 0)};
  // Each PCI node takes 6 bytes. With the root's 12 and the first PCI node's 6, the prefix grows
  // to 258 bytes, more than the device paths it is compared with. A comparison over the full
  // prefix length would read past their ends.
  for (int Index = 0; Index < 40; Index++) {
    Nodes.push_back(PciNode(static_cast<UINT8>(Index), 0));
  }
  Nodes.push_back(WwidNode(u"1"));
  Bytes Path = Build(Nodes);
  UINTN Count = 99;
  // The second argument is the length of the prefix alone: the path without its 4-byte end node
  // and the 12-byte WWID node (10 fixed bytes and one character).
  EFI_HANDLE *Handles =
      FindUsbShortFormHandles(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), Path.size() - 4 - 12, &Count);
  EXPECT_EQ(Handles, nullptr);
  EXPECT_EQ(Count, 0u);
}

constexpr EFI_GUID SHELL_FILE = {0x7C04A583, 0x9E3E, 0x4F1C, {0xAD, 0x65, 0xE0, 0x52, 0x68, 0xD0, 0xB4, 0xD1}};
constexpr EFI_GUID OWN_VOLUME = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr EFI_GUID OTHER_VOLUME = {0x55555555, 0x6666, 0x7777, {8, 8, 8, 8, 8, 8, 8, 8}};

sim::FvFile Application(const EFI_GUID &Name, Bytes Image) {
  // Application files get no raw section, which FirmwareVolumeLookups needs for its "not found"
  // case.
  return {Name, EFI_FV_FILETYPE_APPLICATION, {{EFI_SECTION_PE32, std::move(Image)}, {0x15, Bytes{'S', 0, 0, 0}}}};
}

// The option names a memory range that no volume here has. Both volumes hold the file, and the
// driver's own must win although it was added second; the lengths 700 and 900 show which copy was
// read.
TEST_F(BootImageTest, MovedFirmwareVolumeFileIsFoundOnTheDriversVolume) {
  Bytes Shell = PeImage(0x8664, 10, 0x020B, 700);
  Sim.Add<sim::FirmwareVolume>("other volume", Build({sim::FvNode(OTHER_VOLUME)}))
      .AddFile(Application(SHELL_FILE, PeImage(0x8664, 10, 0x020B, 900)));
  Sim.Add<sim::FirmwareVolume>("driver volume", Build({sim::FvNode(OWN_VOLUME)}))
      .AddFile(Application(SHELL_FILE, Shell))
      .HoldsDriver();
  StartDriver();

  Result R = Read(Build({sim::MemoryMappedNode(0xFFC00000, 0xFFFFFFFF), sim::FvFileNode(SHELL_FILE)}));
  EXPECT_EQ(R.Image, Shell);
  EXPECT_EQ(R.Path, Build({sim::FvNode(OWN_VOLUME), sim::FvFileNode(SHELL_FILE)}));
}

// Here the driver's own volume lacks the file, so the search has to go on to the other volume.
TEST_F(BootImageTest, FirmwareVolumeFileElsewhereOrGone) {
  Bytes Shell = PeImage(0x8664, 10, 0x020B, 900);
  Bytes Mapped = Build({sim::MemoryMappedNode(0xFF000000, 0xFF7FFFFF)});
  Sim.Add<sim::FirmwareVolume>("driver volume", Build({sim::FvNode(OWN_VOLUME)})).HoldsDriver();
  Sim.Add<sim::FirmwareVolume>("other volume", Build({sim::FvNode(OTHER_VOLUME)})).AddFile(Application(SHELL_FILE, Shell));
  // This volume is empty, and the last read names it by its exact path. The file does exist on the
  // other volume, yet nothing may be read: the search elsewhere is for paths that no volume
  // answers.
  Sim.Add<sim::FirmwareVolume>("mapped volume", Mapped);
  StartDriver();

  Result Moved = Read(Build({sim::MemoryMappedNode(0xFFC00000, 0xFFFFFFFF), sim::FvFileNode(SHELL_FILE)}));
  EXPECT_EQ(Moved.Image, Shell);
  EXPECT_EQ(Moved.Path, Build({sim::FvNode(OTHER_VOLUME), sim::FvFileNode(SHELL_FILE)}));

  // The volume still answers for the path but no longer holds the file.
  EXPECT_TRUE(Read(Build({sim::MemoryMappedNode(0xFF000000, 0xFF7FFFFF), sim::FvFileNode(SHELL_FILE)})).Image.empty());
}

TEST_F(BootImageTest, FirmwareVolumeLookups) {
  constexpr EFI_GUID RAW_FILE = {0xAAAA0000, 1, 2, {3, 3, 3, 3, 3, 3, 3, 3}};
  Sim.Add<sim::FirmwareVolume>("driver volume", Build({sim::FvNode(OWN_VOLUME)})).HoldsDriver();
  Sim.Add<sim::FirmwareVolume>("other volume", Build({sim::FvNode(OTHER_VOLUME)}))
      .AddFile({RAW_FILE, EFI_FV_FILETYPE_FREEFORM, {{EFI_SECTION_RAW, Bytes{1, 2, 3}}}})
      .AddFile(Application(SHELL_FILE, PeImage()));
  StartDriver();

  VOID *Buffer = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(ReadRawSectionFromAnyFv(&RAW_FILE, &Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Bytes(static_cast<UINT8 *>(Buffer), static_cast<UINT8 *>(Buffer) + Size), (Bytes{1, 2, 3}));
  FreePool(Buffer);
  EXPECT_EQ(ReadRawSectionFromAnyFv(&SHELL_FILE, &Buffer, &Size), EFI_NOT_FOUND) << "no raw section";
  // Buffer still held the address freed above, so null here proves that the failing call resets
  // its output.
  EXPECT_EQ(Buffer, nullptr);

  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(GetFvFileDevicePath(&SHELL_FILE, &Path), EFI_SUCCESS);
  EXPECT_EQ(BytesOf(Path), Build({sim::FvNode(OTHER_VOLUME), sim::FvFileNode(SHELL_FILE)}));
  FreePool(Path);
  // RAW_FILE is present on the same volume, but as a freeform file without a PE32 section, and so
  // it gets no device path.
  EXPECT_EQ(GetFvFileDevicePath(&RAW_FILE, &Path), EFI_NOT_FOUND);
  EXPECT_EQ(Path, nullptr);

  UINT32 Auth = 1;
  EXPECT_EQ(ReadFvSection(Sata().Pci().Handle(), &SHELL_FILE, EFI_SECTION_PE32, &Buffer, &Size, &Auth), EFI_NOT_FOUND);
  EXPECT_EQ(GetDriverFvHandle(), Sim.Handles().FindByDevicePath(Build({sim::FvNode(OWN_VOLUME)})));
}

TEST_F(BootImageTest, FilePathsOnAVolume) {
  Bytes Tool = PeImage(0x8664, 10, 0x020B, 4000);
  auto Disk = DiskWithVolume(0xF11E, {{u"\\EFI\\Tools\\tool.efi", Tool}, {LOADER, PeImage()}});
  // File systems that give a directory a size: read whole, it would yield
  // its entries, so only its attribute keeps it from being taken for a file.
  auto Tools = Disk->Volumes[1]->Lookup(Disk->Volumes[1]->Root(), u"\\EFI\\Tools");
  ASSERT_NE(Tools, nullptr);
  Tools->Data.assign(4096, 0);
  StartDriver();
  Bytes Volume = VolumePath(0, 0xF11E);

  Result One = Read(Join(Volume, {FileNode(u"\\EFI\\Tools\\tool.efi")}));
  EXPECT_EQ(One.Image, Tool);
  EXPECT_EQ(One.Path, Join(Volume, {FileNode(u"\\EFI\\Tools\\tool.efi")}));

  // The last node is in upper case while the file was added as "tool.efi", so this also covers
  // matching without regard to case.
  Result Nodes = Read(Join(Volume, {FileNode(u"\\EFI"), FileNode(u"Tools"), FileNode(u"TOOL.EFI")}));
  EXPECT_EQ(Nodes.Image, Tool) << "each node opens relative to the one before";

  // A name that fills its node without a terminating null.
  Bytes Unterminated = FileNode(u"\\EFI\\Tools\\tool.efi");
  // Removes the two bytes of the closing null. The name then ends where the node ends, and a
  // reader that looked for a null would run on into the next node.
  Unterminated.resize(Unterminated.size() - 2);
  EXPECT_EQ(Read(Join(Volume, {Unterminated})).Image, Tool);

  EXPECT_TRUE(Read(Join(Volume, {FileNode(u"\\EFI\\Tools")})).Image.empty()) << "a directory reads nothing";
  EXPECT_TRUE(Read(Join(Volume, {FileNode(u"\\EFI\\missing.efi")})).Image.empty());
  EXPECT_TRUE(Read(Join(Volume, {FileNode(u"\\EFI"), sim::path::PciNode(1, 0)})).Image.empty())
      << "only file path nodes below a volume";
  // A media node of another kind holding a name is not opened as one.
  Bytes NotAFileNode = FileNode(u"\\EFI\\Tools\\tool.efi");
  // Byte 1 is the subtype. The type and the text stay as they were, so the subtype alone must keep
  // the node from being opened.
  NotAFileNode[1] = 0x09;
  EXPECT_TRUE(Read(Join(Volume, {NotAFileNode})).Image.empty());
}

// The signature in the short form selects the disk: 0x2222 belongs to the second one, on port 1,
// and 0x3333 to none, which reads nothing.
TEST_F(BootImageTest, HardDriveShortFormIsExpandedThenRead) {
  Bytes Tool = PeImage(0x8664, 10, 0x020B, 4000);
  DiskWithVolume(0x1111, {{LOADER, PeImage()}});
  DiskWithVolume(0x2222, {{u"\\EFI\\tool.efi", Tool}});
  StartDriver();

  Result R = Read(Build({MbrHdNode(0x2222, 1, 64, 128), FileNode(u"\\EFI\\tool.efi")}));
  EXPECT_EQ(R.Image, Tool);
  EXPECT_EQ(R.Path, Join(VolumePath(1, 0x2222), {FileNode(u"\\EFI\\tool.efi")}));
  EXPECT_TRUE(Read(Build({MbrHdNode(0x3333, 1, 64, 128), FileNode(u"\\EFI\\tool.efi")})).Image.empty());
}

TEST_F(BootImageTest, LoadFileDeviceIsAskedWithBootPolicy) {
  Bytes Image = PeImage(0x8664, 10, 0x020B, 5000);
  Bytes Nic = Build({PciRoot(), PciNode(0x1F, 6), Node({MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 37, 0})});
  // The MAC node is declared with 37 bytes but built with its 4-byte header alone, so 33 zero
  // bytes are inserted ahead of the end node.
  Nic.insert(Nic.end() - 4, 33, 0);
  // Sets the low length byte of that node. The path now has 59 bytes, so the index is 59 - 4 - 37
  // + 2 = 20: the node starts at 18, after the root's 12 and the PCI node's 6.
  Nic[Nic.size() - 4 - 37 + 2] = 37;
  auto &Device = Sim.Add<sim::LoadFileDevice>("network", Nic, Image);
  StartDriver();

  Result R = Read(Nic);
  EXPECT_EQ(R.Image, Image);
  EXPECT_EQ(R.Path, Nic);
  ASSERT_EQ(Device.Calls().size(), 2u) << "the size, then the image";
  // Both calls hand over what is left of the path after the device: its
  // end node.
  EXPECT_EQ(Device.Calls().front(), "policy=1 path=7F/FF");
  EXPECT_EQ(Device.Calls().back(), "policy=1 path=7F/FF");
}

TEST_F(BootImageTest, FailingAllocationsLeakNothing) {
  // The callback sets up its hardware on the machine it is given and does not touch the fixture's
  // Sim.
  sim::ForEachFailingAllocation([](sim::Machine &M) {
    M.Add<sim::StorageDrivers>();
    auto &Usb = M.Add<sim::UsbHostController>(sim::XhciFunction("USB controller", 0x14, 0));
    sim::UsbFunction Function =
        sim::UsbFunction::Make("stick", 0, STICK_VENDOR, STICK_PRODUCT, 0, 0x08, 0x06, 0x50, u"0518");
    Function.Disk = std::make_shared<sim::Medium>();
    Function.Disk->Data = MbrImage(0x57C4, {{64, 128}});
    auto Tree = std::make_shared<sim::FileTree>();
    Tree->AddFile(LOADER, PeImage());
    Function.Disk->Volumes[1] = Tree;
    Usb.Plug(std::move(Function));
    M.Boot();
    InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
    Bytes Option = Build({WwidNode(u"0518")});
    auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Option.size(), Option.data()));
    // This copy is an allocation too and may be the one that fails; there is then no option to
    // read.
    if (Path != nullptr) {
      UINTN Size = 0;
      FreePool(ReadBootImage(&Path, &Size));
      FreePool(Path);
    }
    // Holds whether or not the read succeeded: a file or directory left open on an error path
    // shows up as a count above 0. Tree is a shared pointer, so it can still be examined here.
    EXPECT_EQ(Tree->OpenFiles, 0);
  });
}

}  // namespace
}  // namespace bootexec_test

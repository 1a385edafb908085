/** @file
  Names of boot devices: each description handler on the device data it
  reads (USB strings, ATA IDENTIFY, SCSI INQUIRY, NVMe and network
  controller names, device paths), device data that is short, blank or
  unterminated, and the order in which the handlers are tried.
**/
#include "support/BootDeviceBoard.h"

#include "discovery/PlatformDeviceProtocols.h"

using board::Bytes;
using board::PciPath;

namespace {

// One string before and after compaction. In stays untouched as the parameter, because the test
// edits a copy of it.
struct CompactRow {
  std::u16string In, Out;
};

class CompactSpacesRows : public testing::TestWithParam<CompactRow> {};

// CompactSpaces rewrites the string in place through a pointer, so the test needs its own writable
// copy.
TEST_P(CompactSpacesRows, LeadingSpacesGoAndRunsBecomeOne) {
  std::u16string Text = GetParam().In;
  CompactSpaces(Text.data());
  // The result is read through the pointer up to its null. Text itself still has its old size, so
  // comparing the std::u16string directly would also compare what lies after the new end.
  EXPECT_EQ(sim::WideString(Text.data()), GetParam().Out);
}

// Only leading spaces vanish altogether. A run at the end shrinks to one space, so "a b  " becomes
// "a b ", while a string of nothing but spaces counts as leading and becomes empty. The expected
// names of disks below end in a space for the same reason.
INSTANTIATE_TEST_SUITE_P(Strings, CompactSpacesRows,
                         testing::Values(CompactRow{u"", u""}, CompactRow{u"   ", u""}, CompactRow{u"abc", u"abc"},
                                         CompactRow{u"  a  b   c", u"a b c"}, CompactRow{u"a b  ", u"a b "}));

// ----- USB -----

class UsbDescription : public BootDeviceBoard {};

// The two spaces inside the product string show that compaction also reaches into the parts, not
// just the places where they are joined. Three requests mean that each string is fetched once.
TEST_F(UsbDescription, ManufacturerProductAndSerialWithSpacesCompacted) {
  auto &Stick = AddDevice(board::UsbStick(3, board::UsbStrings(u"SanDisk", u"Cruzer  Blade", u"4C530001")));
  Start();
  EXPECT_EQ(Describe(DescribeUsbDevice, Stick.Handle()), u"SanDisk Cruzer Blade 4C530001");
  EXPECT_EQ(Sim.Trace().Count("UsbIo.UsbGetStringDescriptor"), 3u);
}

// The separator before a serial number the device does not give stays.
TEST_F(UsbDescription, LeadingSpacesAndAFailedSerialLeaveOneTrailingSpace) {
  sim::UsbIdentity Identity;
  // Strings are keyed by descriptor index. The identity points at 1, 2 and 3 for manufacturer,
  // product and serial unless changed, so leaving out 3 makes the serial request fail.
  Identity.Strings = {{1, u"  Kingston"}, {2, u"DataTraveler 3.0"}};
  auto &Stick = AddDevice(board::UsbStick(3, Identity));
  Start();
  EXPECT_EQ(Describe(DescribeUsbDevice, Stick.Handle()), u"Kingston DataTraveler 3.0 ");
}

// In a USB device descriptor, index 0 means that there is no such string. The handler makes the
// request regardless, hence three calls, and treats the failure like that of a missing string: the
// name starts at the product with no space before it.
TEST_F(UsbDescription, IndexZeroIsAskedForToo) {
  sim::UsbIdentity Identity;
  Identity.Manufacturer = 0;
  Identity.Strings = {{2, u"Flash Disk"}, {3, u"0001"}};
  auto &Stick = AddDevice(board::UsbStick(1, Identity));
  Start();
  EXPECT_EQ(Describe(DescribeUsbDevice, Stick.Handle()), u"Flash Disk 0001");
  EXPECT_EQ(Sim.Trace().Count("UsbIo.UsbGetStringDescriptor"), 3u);
}

// Four ways to end without a name: every string request fails, the device descriptor cannot be
// read, the handle has no USB I/O on its path, or the handle is null.
TEST_F(UsbDescription, NoStringsOrNoDescriptorOrNoUsbGiveNull) {
  auto &Silent = AddDevice(board::UsbStick(1, sim::UsbIdentity{}));
  sim::UsbIdentity Broken = board::UsbStrings(u"A", u"B", u"C");
  // The strings themselves are good here, so the null result can come only from the failed device
  // descriptor.
  Broken.DescriptorStatus = EFI_DEVICE_ERROR;
  auto &NoDescriptor = AddDevice(board::UsbStick(2, Broken));
  auto &Sata = AddDevice(board::SataDisk(0, "Disk"));
  Start();
  EXPECT_EQ(Describe(DescribeUsbDevice, Silent.Handle()), std::nullopt);
  EXPECT_EQ(Describe(DescribeUsbDevice, NoDescriptor.Handle()), std::nullopt);
  EXPECT_EQ(Describe(DescribeUsbDevice, Sata.Handle()), std::nullopt);
  EXPECT_EQ(Describe(DescribeUsbDevice, nullptr), std::nullopt);
}

// A partition below the stick finds the stick's USB I/O on its path.
TEST_F(UsbDescription, ADeviceBelowTheUsbDeviceIsNamedAfterIt) {
  AddDevice(board::UsbStick(3, board::UsbStrings(u"Vendor", u"Stick", u"42")));
  // This path is the stick's own path plus a hard drive node. The partition is not given any USB
  // identity, so the name has to come from the device above it.
  auto &Partition = AddDevice({.Name = "partition",
                               .Path = PciPath(0x14, 0, {sim::UsbNode(3, 0), sim::HardDriveNode(1)}),
                               .RemovableMedia = true,
                               .Partition = true});
  Start();
  EXPECT_EQ(Describe(DescribeUsbDevice, Partition.Handle()), u"Vendor Stick 42");
}

// Strings of the largest descriptor, handed back without a null: read no
// further than a descriptor can hold.
TEST_F(UsbDescription, UnterminatedStringsAreReadNoFurtherThanADescriptorHolds) {
  sim::UsbIdentity Identity;
  // A string descriptor states its size in one byte and starts with a two-byte header. The largest
  // even size is 254, which leaves 252 bytes, or 126 UTF-16 characters. The missing serial
  // accounts for the space at the end of the expected text.
  Identity.Strings = {{1, std::u16string(126, u'M')}, {2, std::u16string(126, u'P')}};
  Identity.Unterminated = true;
  auto &Stick = AddDevice(board::UsbStick(3, Identity));
  Start();
  EXPECT_EQ(Describe(DescribeUsbDevice, Stick.Handle()), std::u16string(126, u'M') + u" " + std::u16string(126, u'P') + u" ");
}

// Terminated strings longer than a descriptor holds are cut to 126
// characters too.
TEST_F(UsbDescription, LongStringsAreCutToWhatADescriptorHolds) {
  sim::UsbIdentity Identity;
  // Of the 130 characters the last four are dropped. The short product and serial must still
  // follow, so the cut applies to each string and not to the joined name.
  Identity.Strings = {{1, std::u16string(130, u'M')}, {2, u"P"}, {3, u"S"}};
  auto &Stick = AddDevice(board::UsbStick(3, Identity));
  Start();
  EXPECT_EQ(Describe(DescribeUsbDevice, Stick.Handle()), std::u16string(126, u'M') + u" P S");
}

// With manufacturer and product both missing, their separators would stand at the front. The
// expected name has none, since leading spaces are removed after joining.
TEST_F(UsbDescription, ASerialNumberAloneNamesTheDevice) {
  sim::UsbIdentity Identity;
  Identity.Strings = {{3, u"0419A1B2"}};
  auto &Stick = AddDevice(board::UsbStick(3, Identity));
  Start();
  EXPECT_EQ(Describe(DescribeUsbDevice, Stick.Handle()), u"0419A1B2");
}

// ----- ATA and SCSI -----

class DiskInfoDescription : public BootDeviceBoard {
 protected:
  EFI_HANDLE AddDisk(sim::DiskInfoData Data) {
    return AddDevice({.Name = "disk", .Path = PciPath(0x17, 0, {sim::SataNode(0)}), .RemovableMedia = false,
                      .DiskInfo = std::move(Data)})
        .Handle();
  }
  // Adds one disk, starts the machine and asks the Disk Info handler alone, so no other handler
  // can supply a name. The machine is started in here, so a test calls this once and passes all
  // its data in that call.
  std::optional<std::u16string> DescribeDisk(sim::DiskInfoData Data) {
    auto &Disk = AddDevice(
        {.Name = "disk", .Path = PciPath(0x17, 0, {sim::SataNode(0)}), .RemovableMedia = false, .DiskInfo = Data});
    Start();
    return Describe(DescribeDiskInfoDevice, Disk.Handle());
  }
};

// ATA stores the model in a 40-byte field padded with spaces, two characters to a word with the
// second one first. Compaction turns the padding into the single space at the end of the expected
// text.
TEST_F(DiskInfoDescription, AtaModelNumberWithItsBytesSwappedAndPaddingCompacted) {
  EXPECT_EQ(DescribeDisk({gEfiDiskInfoAhciInterfaceGuid, sim::AtaIdentifyData("ST1000LM035-1RK172")}),
            u"ST1000LM035-1RK172 ");
}

// The interface GUID selects which data is read. IDE and AHCI both lead to the IDENTIFY data and
// the same byte swap.
TEST_F(DiskInfoDescription, IdeInterfaceReadsTheSameModel) {
  EXPECT_EQ(DescribeDisk({gEfiDiskInfoIdeInterfaceGuid, sim::AtaIdentifyData("QEMU HARDDISK")}), u"QEMU HARDDISK ");
}

// The model as the drive stores it: "Maxtor 6500" with each word's two
// bytes swapped, then a zero that ends it.
TEST_F(DiskInfoDescription, ModelBytesFromLiteralIdentifyData) {
  Bytes Identify(512, 0);
  // Pairs swap as 'a','M' to "Ma", 't','x' to "xt", 'r','o' to "or" and '6',' ' to " 6". The last
  // pair, 0x00 and '0', becomes '0' followed by the zero, so the text stops there and has no
  // trailing space.
  const Bytes Stored = {'a', 'M', 't', 'x', 'r', 'o', '6', ' ', '0', '5', 0x00, '0'};
  // The model number begins at word 27 of the IDENTIFY data, which is byte 54.
  std::copy(Stored.begin(), Stored.end(), Identify.begin() + 54);
  EXPECT_EQ(DescribeDisk({gEfiDiskInfoAhciInterfaceGuid, Identify}), u"Maxtor 6500");
}

// Bytes above 0x7F are widened as signed characters.
TEST_F(DiskInfoDescription, HighModelBytesAreSignExtended) {
  Bytes Identify = sim::AtaIdentifyData("");
  // After the swap 0xE9 comes first and 'B' second. As a signed char 0xE9 is -23, which widens to
  // 0xFFE9. The expected literal is split in two because a 'B' directly after the escape would be
  // read as another hex digit.
  Identify[54] = 'B';
  Identify[55] = 0xE9;
  EXPECT_EQ(DescribeDisk({gEfiDiskInfoAhciInterfaceGuid, Identify}), std::u16string(u"\xFFE9" u"B "));
}

// The vendor field has 8 bytes and the product field 16, both padded with spaces. The four spaces
// after "QEMU" shrink to the one between the names, and the product's padding to the one at the
// end.
TEST_F(DiskInfoDescription, ScsiVendorAndProduct) {
  EXPECT_EQ(DescribeDisk({gEfiDiskInfoScsiInterfaceGuid, {}, sim::ScsiInquiryData("QEMU", "QEMU HARDDISK")}),
            u"QEMU QEMU HARDDISK ");
}

TEST_F(DiskInfoDescription, ZeroInsideTheVendorHidesTheProduct) {
  Bytes Vendor = {'A', 'B', 'C', 0, 'X', 'Y', 'Z', 'W'};
  // The product is filled with visible letters so that any of it reaching the name would show. The
  // zero in the fourth vendor byte ends the text first.
  Bytes Product(16, 'P');
  EXPECT_EQ(DescribeDisk({gEfiDiskInfoScsiInterfaceGuid, {}, sim::ScsiInquiryDataRaw(Vendor, Product)}), u"ABC");
}

// A disk that the Disk Info handler must decline. Data holds the interface GUID, the IDENTIFY
// data, the INQUIRY data and the status of the read, in that order. Case becomes part of the test
// name, so it may hold only letters, digits and underscores.
struct UnnamedDisk {
  const char *Case;
  sim::DiskInfoData Data;
};

class UnnamedDisks : public DiskInfoDescription, public testing::WithParamInterface<UnnamedDisk> {};

// Each of these leaves the device to the next handler.
TEST_P(UnnamedDisks, GiveNull) { EXPECT_EQ(DescribeDisk(GetParam().Data), std::nullopt); }

// The short answers miss by one byte: the model fills bytes 54 to 93 and needs 94 bytes, and the
// product fills bytes 16 to 31 and needs 32. The NVMe and USB rows carry readable data on purpose,
// to show that the interface GUID alone rules them out.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnnamedDisks,
    testing::Values(
        UnnamedDisk{"IdentifyFails", {gEfiDiskInfoAhciInterfaceGuid, sim::AtaIdentifyData("X"), {}, EFI_DEVICE_ERROR}},
        UnnamedDisk{"NoIdentifyAnswer", {gEfiDiskInfoAhciInterfaceGuid}},
        // The answer stops inside the model number.
        UnnamedDisk{"IdentifyStopsInsideTheModel", {gEfiDiskInfoAhciInterfaceGuid, Bytes(93, 'x')}},
        UnnamedDisk{"BlankModel", {gEfiDiskInfoAhciInterfaceGuid, sim::AtaIdentifyData("")}},
        UnnamedDisk{"InquiryFails", {gEfiDiskInfoScsiInterfaceGuid, {}, sim::ScsiInquiryData("A", "B"), EFI_NO_MEDIA}},
        UnnamedDisk{"InquiryStopsInsideTheProduct", {gEfiDiskInfoScsiInterfaceGuid, {}, Bytes(31, 'x')}},
        UnnamedDisk{"BlankInquiry", {gEfiDiskInfoScsiInterfaceGuid, {}, sim::ScsiInquiryData("", "")}},
        UnnamedDisk{"NvmeInterface", {gEfiDiskInfoNvmeInterfaceGuid, sim::AtaIdentifyData("X")}},
        UnnamedDisk{"UsbInterface", {gEfiDiskInfoUsbInterfaceGuid, {}, sim::ScsiInquiryData("A", "B")}}),
    [](const testing::TestParamInfo<UnnamedDisk> &Info) { return Info.param.Case; });

// ----- NVMe -----

class NvmeDescription : public BootDeviceBoard {
 protected:
  // Adds one controller with a single namespace, number 1, which carries the name. Terminated set
  // to false hands the name out without a closing null, and Names selects which component name
  // protocols the driver offers.
  sim::NvmeControllerStandIn &AddNvme(std::u16string Name, bool Terminated = true,
                                      sim::ComponentNames Names = sim::ComponentNames::Both) {
    return Sim.Add<sim::NvmeControllerStandIn>(
        0x1D, 0, std::vector<sim::NvmeControllerStandIn::Namespace>{{1, std::move(Name), Terminated}}, Names);
  }
};

// The text before the dash is 14 characters and six spaces. Its first 19 characters still end in
// spaces, and so does the model, yet neither run appears in the result. GetNvmeControllerName
// returns the driver's own order, so its text still begins with the part before the dash.
TEST_F(NvmeDescription, TextAfterTheDashComesFirstThenTheNamesBeginning) {
  auto &Nvme = AddNvme(u"S4EWNX0R123456      -Samsung SSD 970 EVO Plus 1TB   ");
  Start();
  EXPECT_EQ(Describe(DescribeNvmeDevice, Nvme.NamespaceHandle(0)), u"Samsung SSD 970 EVO Plus 1TB-S4EWNX0R123456");
  EXPECT_EQ(sim::Utf8(sim::WideString(GetNvmeControllerName(Nvme.NamespaceHandle(0)))).substr(0, 14), "S4EWNX0R123456");
}

// The beginning is the first 19 characters, dash and all when the text
// before the dash is short; the part after the dash is at most 39.
TEST_F(NvmeDescription, PartsAreCutTo39And19Characters) {
  // The name has 48 characters. Of the 45 after the dash 39 are kept, and the first 19 of the
  // whole name are "AB-" and 16 of the same letters, so the beginning repeats part of the text
  // already shown.
  auto &Nvme = AddNvme(u"AB-" + std::u16string(45, u'm'));
  Start();
  EXPECT_EQ(Describe(DescribeNvmeDevice, Nvme.NamespaceHandle(0)),
            std::u16string(39, u'm') + u"-AB-" + std::u16string(16, u'm'));
}

TEST_F(NvmeDescription, AsksTheManagingDriverForTheNamespaceChildInItsLanguages) {
  auto &Nvme = AddNvme(u"SN-Model");
  Start();
  EXPECT_NE(GetNvmeControllerName(Nvme.NamespaceHandle(0)), nullptr);
  auto Calls = Sim.Trace().Count("ComponentName.GetControllerName");
  EXPECT_EQ(Calls, 1u);
}

// Both reasons for null are kept apart: the first name has no dash to split at, while the second
// has one but comes from a driver that offers only the older protocol.
TEST_F(NvmeDescription, NameWithoutADashOrWithoutComponentName2GivesNull) {
  auto &NoDash = AddNvme(u"Samsung SSD 970 EVO");
  auto &OldNamesOnly = Sim.Add<sim::NvmeControllerStandIn>(
      0x1C, 0, std::vector<sim::NvmeControllerStandIn::Namespace>{{1, u"SN-Model"}}, sim::ComponentNames::Version1Only);
  Start();
  EXPECT_EQ(Describe(DescribeNvmeDevice, NoDash.NamespaceHandle(0)), std::nullopt);
  EXPECT_EQ(Describe(DescribeNvmeDevice, OldNamesOnly.NamespaceHandle(0)), std::nullopt);
  EXPECT_EQ(Describe(DescribeNvmeDevice, nullptr), std::nullopt);
  // The next handlers name the namespace: its path ends with an NVMe node.
  EXPECT_EQ(Take(DescribeBootDevice(NoDash.NamespaceHandle(0))), u"Misc Device");
}

// A name that fills its buffer with no null: read no further than the
// longest controller name considered.
TEST_F(NvmeDescription, UnterminatedNameIsReadWithinItsBound) {
  // 100 characters, the dash and the rest add up to exactly CONTROLLER_NAME_MAX_LENGTH. The 27
  // expected letters are below the cut at 39, so they are all that follows the dash within the
  // limit, and one character read beyond it would show up as a difference.
  std::u16string Name = std::u16string(100, u's') + u"-" + std::u16string(CONTROLLER_NAME_MAX_LENGTH - 101, u'm');
  auto &Nvme = AddNvme(Name, false);
  Start();
  EXPECT_EQ(Describe(DescribeNvmeDevice, Nvme.NamespaceHandle(0)),
            std::u16string(27, u'm') + u"-" + std::u16string(19, u's'));
}

// The status tells the cases apart: EFI_NOT_FOUND when Disk Info is present with another
// interface, EFI_UNSUPPORTED when the handle has no Disk Info, and EFI_INVALID_PARAMETER for a
// null handle or a null output pointer.
TEST_F(NvmeDescription, DevicePathOnlyForNvmeDiskInfo) {
  auto &Nvme = AddNvme(u"SN-Model");
  auto &Sata = AddDevice(board::SataDisk(0, "Disk"));
  auto &Plain = AddDevice({.Name = "plain", .Path = PciPath(0x1F, 2)});
  std::vector<sim::BootDevice *> Others;
  // Port 0 belongs to the SATA disk above. Counting up from 1 gives each further disk a device
  // path of its own.
  UINT16 Port = 1;
  for (const EFI_GUID &Interface :
       {gEfiDiskInfoIdeInterfaceGuid, gEfiDiskInfoScsiInterfaceGuid, gEfiDiskInfoUsbInterfaceGuid}) {
    Others.push_back(&AddDevice({.Name = "other disk", .Path = PciPath(0x17, 0, {sim::SataNode(Port++)}),
                                 .DiskInfo = sim::DiskInfoData{Interface}}));
  }
  Start();
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  for (sim::BootDevice *Other : Others) {
    EXPECT_EQ(GetNvmeDevicePath(Other->Handle(), &Path), EFI_NOT_FOUND);
  }
  ASSERT_EQ(GetNvmeDevicePath(Nvme.NamespaceHandle(0), &Path), EFI_SUCCESS);
  // The returned pointer is the very interface installed on the handle and not a copy, so a caller
  // must not free or change it.
  EXPECT_EQ(Path, Sim.Handles().Interface(Nvme.NamespaceHandle(0), gEfiDevicePathProtocolGuid));
  EXPECT_EQ(GetNvmeDevicePath(Sata.Handle(), &Path), EFI_NOT_FOUND);
  EXPECT_EQ(GetNvmeDevicePath(Plain.Handle(), &Path), EFI_UNSUPPORTED);
  EXPECT_EQ(GetNvmeDevicePath(nullptr, &Path), EFI_INVALID_PARAMETER);
  // Plain would give EFI_UNSUPPORTED with a valid pointer, so this result shows that the arguments
  // are checked before Disk Info is looked up.
  EXPECT_EQ(GetNvmeDevicePath(Plain.Handle(), nullptr), EFI_INVALID_PARAMETER);
}

// ----- Device description protocol and device path types -----

class GenericDescription : public BootDeviceBoard {};

// The second device differs in having no description, and null then leaves it to the next handler.
TEST_F(GenericDescription, DescriptionProtocolTextIsCopied) {
  auto &Device = AddDevice({.Name = "described", .Path = PciPath(0x1F, 2), .Description = u"Embedded eMMC"});
  auto &Plain = AddDevice({.Name = "plain", .Path = PciPath(0x1F, 3)});
  Start();
  EXPECT_EQ(Describe(DescribeByDescriptionProtocol, Device.Handle()), u"Embedded eMMC");
  EXPECT_EQ(Describe(DescribeByDescriptionProtocol, Plain.Handle()), std::nullopt);
}

// One device path and the generic text expected for it. The text depends on the nodes and, for
// some types, on whether the media is removable.
struct PathTypeRow {
  const char *Case;
  std::vector<Bytes> Below;           // nodes after PciRoot(0)/Pci(0x17,0)
  // An empty value means that the device gets no Block I/O at all, which is not the same as fixed
  // media: the SATA path gives "Hard Drive" for false but "Misc Device" for no value.
  std::optional<bool> RemovableMedia;  // Block I/O
  const char16_t *Expected;
};

// Builds a node with a valid header and a zeroed body. The length field takes two bytes, low byte
// first, and only the low one is written, so Length has to lie between 4, the size of the header,
// and 255.
Bytes MessagingNode(uint8_t SubType, size_t Length) {
  Bytes Node(Length, 0);
  Node[0] = MESSAGING_DEVICE_PATH;
  Node[1] = SubType;
  Node[2] = static_cast<uint8_t>(Length);
  return Node;
}
// Four header bytes and one for the unit number. The rows append it after a SATA node to show that
// logical unit nodes are skipped when the last node is looked for.
const Bytes kLun = {MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, 5, 0, 0};
const Bytes kController = {HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8, 0, 0, 0, 0, 0};
const Bytes kFloppy = sim::path::AcpiNode(0x060441D0, 0);

class DevicePathTypes : public BootDeviceBoard, public testing::WithParamInterface<PathTypeRow> {};

TEST_P(DevicePathTypes, NameTheDevice) {
  const PathTypeRow &Row = GetParam();
  std::vector<Bytes> Nodes = {sim::path::PciRoot(), sim::path::PciNode(0x17, 0)};
  Nodes.insert(Nodes.end(), Row.Below.begin(), Row.Below.end());
  auto &Device = AddDevice({.Name = Row.Case, .Path = sim::path::Build(Nodes), .RemovableMedia = Row.RemovableMedia});
  Start();
  EXPECT_EQ(Describe(DescribeByDevicePathType, Device.Handle()), Row.Expected);
}

// For messaging paths the last node decides, logical units aside: a partition after SATA or USB
// gives "Misc Device", and a URI after IPv4 gives "Http". A controller node decides earlier, so
// removable media behind it is a "Removable Disk" even when a SATA node follows, where SATA alone
// gives "DVD/CDROM".
INSTANTIATE_TEST_SUITE_P(
    Paths, DevicePathTypes,
    testing::Values(
        PathTypeRow{"SataFixed", {sim::SataNode(0)}, false, u"Hard Drive"},
        PathTypeRow{"SataRemovable", {sim::SataNode(1)}, true, u"DVD/CDROM"},
        PathTypeRow{"SataWithoutBlockIo", {sim::SataNode(0)}, std::nullopt, u"Misc Device"},
        PathTypeRow{"SataThenPartition", {sim::SataNode(0), sim::HardDriveNode(1)}, false, u"Misc Device"},
        PathTypeRow{"SataThenLogicalUnits", {sim::SataNode(0), kLun, kLun}, false, u"Hard Drive"},
        PathTypeRow{"AtapiRemovable", {MessagingNode(MSG_ATAPI_DP, 8)}, true, u"DVD/CDROM"},
        PathTypeRow{"ControllerRemovable", {kController, sim::SataNode(0)}, true, u"Removable Disk"},
        PathTypeRow{"ControllerFixed", {kController}, false, u"Hard Drive"},
        PathTypeRow{"ControllerWithoutBlockIo", {kController}, std::nullopt, u"Misc Device"},
        PathTypeRow{"Floppy", {kFloppy}, true, u"Floppy"},
        PathTypeRow{"Scsi", {MessagingNode(MSG_SCSI_DP, 8)}, false, u"SCSI Device"},
        PathTypeRow{"Usb", {sim::UsbNode(2, 0)}, true, u"USB Device"},
        PathTypeRow{"UsbThenPartition", {sim::UsbNode(2, 0), sim::HardDriveNode(1)}, true, u"Misc Device"},
        PathTypeRow{"Mac", {sim::MacNode(1)}, std::nullopt, u"Misc Device"},
        PathTypeRow{"Vlan", {sim::MacNode(1), MessagingNode(0x14, 6)}, std::nullopt, u"Misc Device"},
        PathTypeRow{"Ipv4", {sim::MacNode(1), sim::Ipv4Node()}, std::nullopt, u"IPV4 Network"},
        PathTypeRow{"Ipv6", {sim::MacNode(1), sim::Ipv6Node()}, std::nullopt, u"IPV6 Network"},
        PathTypeRow{"Uri", {sim::MacNode(1), sim::Ipv4Node(), MessagingNode(MSG_URI_DP, 4)}, std::nullopt, u"Http"},
        PathTypeRow{"Nvme", {sim::NvmeNamespaceNode(1)}, false, u"Misc Device"},
        // An unknown last messaging node is passed over like any other.
        PathTypeRow{"VendorLast", {MessagingNode(MSG_VENDOR_DP, 20)}, std::nullopt, u"Misc Device"},
        PathTypeRow{"PciOnly", {}, false, u"Misc Device"}),
    [](const testing::TestParamInfo<PathTypeRow> &Info) { return Info.param.Case; });

TEST_F(GenericDescription, HandleWithoutDevicePathIsAMiscDevice) {
  Start();
  // The handle is created without a device path. This handler still answers with text instead of
  // null, which lets it close the order of handlers.
  EFI_HANDLE Bare = Sim.CreateHandle("bare");
  EXPECT_EQ(Describe(DescribeByDevicePathType, Bare), u"Misc Device");
}

// ----- The handler order -----

class HandlerOrder : public BootDeviceBoard {};

// Each device offers one source of names fewer than the one before, so each expected text shows
// which handler was reached first: USB strings before Disk Info, and Disk Info before the
// description protocol.
TEST_F(HandlerOrder, MostSpecificNameWins) {
  // A USB stick whose bridge also reports Disk Info and a description.
  sim::BootDeviceSpec Stick = board::UsbStick(3, board::UsbStrings(u"Vendor", u"Stick", u"1"));
  Stick.DiskInfo = sim::DiskInfoData{gEfiDiskInfoScsiInterfaceGuid, {}, sim::ScsiInquiryData("USB", "Bridge")};
  Stick.Description = u"Described stick";
  auto &Usb = AddDevice(Stick);
  // A SATA disk that also has a description.
  sim::BootDeviceSpec Disk = board::SataDisk(0, "WDC WD10EZEX");
  Disk.Description = u"Described disk";
  auto &Sata = AddDevice(Disk);
  // A device with nothing but a description.
  auto &Described = AddDevice({.Name = "emmc", .Path = PciPath(0x1E, 4), .RemovableMedia = false,
                               .Description = u"Embedded eMMC"});
  Start();
  EXPECT_EQ(Take(DescribeBootDevice(Usb.Handle())), u"Vendor Stick 1");
  EXPECT_EQ(Take(DescribeBootDevice(Sata.Handle())), u"WDC WD10EZEX ");
  EXPECT_EQ(Take(DescribeBootDevice(Described.Handle())), u"Embedded eMMC");
}

// The stick is a USB device but gives no strings, Disk Info or description. Every earlier handler
// therefore passes, and the name comes from the USB node that ends its path.
TEST_F(HandlerOrder, UsbDeviceIsAUsbDeviceOnlyWhenNothingElseNamesIt) {
  auto &Silent = AddDevice(board::UsbStick(3, sim::UsbIdentity{}));
  Start();
  EXPECT_EQ(Take(DescribeBootDevice(Silent.Handle())), u"USB Device");
}

// ----- Network controller names -----

class NetworkName : public BootDeviceBoard {};

// The lookup starts from the IPv4 load-file handle, but the driver is asked about the controller
// together with its network interface as the child. The name belongs to that pair, not to the
// handle passed in.
TEST_F(NetworkName, AdapterDriverNamesTheInterfaceThatTheLoadFileDeviceHangsFrom) {
  auto &Adapter = Sim.Add<sim::NetworkAdapterStandIn>(0x1F, 6, u"Intel(R) Ethernet Connection I219-LM");
  Start();
  EXPECT_EQ(sim::WideString(GetNetworkControllerName(Adapter.Ipv4Handle())), u"Intel(R) Ethernet Connection I219-LM");
  // The size is asserted first because the next line indexes the list, which would be out of
  // bounds if no call had been made.
  ASSERT_EQ(Adapter.Undi()->Calls.size(), 1u);
  EXPECT_EQ(Adapter.Undi()->Calls[0], "Controller=network controller Child=network interface Language=en");
}

// Two adapters: each load-file device is named from its own interface.
TEST_F(NetworkName, EachAdapterNamesItsOwnInterface) {
  // With two adapters present, a search that stopped at the first network interface it found would
  // give both devices the same name.
  auto &Intel = Sim.Add<sim::NetworkAdapterStandIn>(0x1F, 6, u"Intel(R) Ethernet Connection I219-LM");
  auto &Realtek = Sim.Add<sim::NetworkAdapterStandIn>(0x1C, 0, u"Realtek PCIe GBE");
  Start();
  EXPECT_EQ(sim::WideString(GetNetworkControllerName(Intel.Ipv4Handle())), u"Intel(R) Ethernet Connection I219-LM");
  EXPECT_EQ(sim::WideString(GetNetworkControllerName(Realtek.Ipv4Handle())), u"Realtek PCIe GBE");
}

// The language code follows the protocol: version 2 takes RFC 4646 codes such as "en", the older
// one ISO 639-2 codes such as "eng". A driver asked with the wrong form may find no name.
TEST_F(NetworkName, OlderComponentNameServesWhenVersion2IsAbsent) {
  auto &Adapter = Sim.Add<sim::NetworkAdapterStandIn>(0x1F, 6, u"Realtek PCIe GBE", sim::ComponentNames::Version1Only);
  Start();
  EXPECT_EQ(sim::WideString(GetNetworkControllerName(Adapter.Ipv4Handle())), u"Realtek PCIe GBE");
  EXPECT_EQ(Adapter.Undi()->Calls.at(0), "Controller=network controller Child=network interface Language=eng");
}

// Null has three causes here: a driver without component names, a disk with no network interface,
// and a handle with no protocols that lead to one. Enumeration then falls back to the text for the
// path type alone, such as "IPV4 Network".
TEST_F(NetworkName, NoNameWithoutComponentNameOrForAnUnrelatedHandle) {
  auto &Adapter = Sim.Add<sim::NetworkAdapterStandIn>(0x1F, 6, u"Nameless", sim::ComponentNames::None);
  auto &Disk = AddDevice(board::SataDisk(0, "Disk"));
  Start();
  EXPECT_EQ(GetNetworkControllerName(Adapter.Ipv4Handle()), nullptr);
  EXPECT_EQ(GetNetworkControllerName(Disk.Handle()), nullptr);
  EXPECT_EQ(GetNetworkControllerName(Sim.CreateHandle("bare")), nullptr);
}

}  // namespace

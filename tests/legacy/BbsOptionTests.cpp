/** @file
  Legacy options built from BBS entries: their descriptions from the
  legacy strings below 1 MiB, their device paths by every rule, the exact
  bytes of the option, and how stored and fresh options are matched.
**/
#include <cstring>

#include "LegacyBoard.h"
#include "legacy/BbsBootOption.h"
#include "legacy/BbsDescription.h"
#include "legacy/LegacyOptionMatch.h"
#include "sim/devices/PciDevice.h"

namespace legacy_test {
namespace {

// Copies the entry's raw bytes into the structure the code under test takes. Image must supply at
// least sizeof(BBS_TABLE) bytes, as the copy does not check.
BBS_TABLE TableEntry(const sim::BbsEntry &Entry) {
  Bytes Image = Entry.Image();
  BBS_TABLE Table;
  std::memcpy(&Table, Image.data(), sizeof(Table));
  return Table;
}

// Returns a copy, which lets the path outlive the FreeBootEntry call in Build.
Bytes PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return sim::path::Copy(Path);
}

class BbsOptions : public LegacyBoard {
 protected:
  // The order matters: the extra function must exist before the driver starts, and disks can be
  // found only after ConnectAll.
  void SetUp() override {
    LegacyBoard::SetUp();
    // A second function of the SATA controller's device, without disks.
    sim::PciFunction Second;
    // Shares device 0x17 with the controller that has the disks. An entry that names function 1
    // must find no disk, which shows that the function number is compared as well.
    Second.Name = "SATA controller function 1";
    Second.Device = 0x17;
    Second.Function = 1;
    Second.BaseClass = 0x01;
    Second.SubClass = 0x06;
    Sim.Add<sim::PciDevice>(Second);
    StartDriver();
    // The disks behind the controllers exist once these are connected.
    ConnectAll();
  }
  std::u16string Describe(const sim::BbsEntry &Entry, UINTN BufferSize = BBS_DESCRIPTION_BUFFER_SIZE) {
    BBS_TABLE Table = TableEntry(Entry);
    // One character more than BufferSize allows, all pre-filled with a non-zero value, so that the
    // end of the string has to come from the call itself. For 8 bytes that is 4 characters plus a
    // spare one.
    std::vector<CHAR16> Buffer(BufferSize / 2 + 1, 0xAAAA);
    Sim.Run([&] { BuildBbsDescription(&Table, BufferSize, Buffer.data()); });
    return sim::WideString(Buffer.data());
  }
  // The option built for Entry at Index; Status receives the result.
  StoredOption Build(const sim::BbsEntry &Entry, UINT16 Index, EFI_STATUS *Status = nullptr) {
    BBS_TABLE Table = TableEntry(Entry);
    BOOT_ENTRY Option = {};
    EFI_STATUS Result = EFI_SUCCESS;
    StoredOption Out;
    Sim.Run([&] {
      Result = BuildBbsBootOption(&Option, &Table, Index);
      // The fields are read and the option freed only after success. They are copied out first,
      // because FreeBootEntry ends the life of what they point to.
      if (!EFI_ERROR(Result)) {
        Out.Attributes = Option.Attributes;
        Out.Description = sim::WideString(Option.Description);
        Out.Path = PathBytes(Option.DevicePath);
        Out.OptionalData.assign(Option.OptionalData, Option.OptionalData + Option.OptionalDataLength);
        Out.Flags = Option.PlatformFlags;
        EXPECT_EQ(Option.Number, BOOT_ENTRY_NUMBER_NONE);
        EXPECT_EQ(Option.Kind, BOOT_ENTRY_KIND_BOOT);
        FreeBootEntry(&Option);
      }
    });
    // A caller that passes Status judges the result itself; for all others a failed build fails
    // the test.
    if (Status != nullptr) {
      *Status = Result;
    } else {
      EXPECT_EQ(Result, EFI_SUCCESS);
    }
    return Out;
  }
  // A null Mfg or Desc leaves that string's address as a default entry has it, which stands for a
  // missing string in the description tests.
  sim::BbsEntry Strings(UINT16 DeviceType, const char *Mfg, const char *Desc) {
    sim::BbsEntry Entry;
    Entry.DeviceType = DeviceType;
    if (Mfg != nullptr) {
      SetMfg(Entry, Mfg);
    }
    if (Desc != nullptr) {
      SetDesc(Entry, Desc);
    }
    return Entry;
  }
};

TEST_F(BbsOptions, DescriptionsFromTypeNamesAndLegacyStrings) {
  const std::string Long75(75, 'M');
  struct Row {
    const char *Name;
    sim::BbsEntry Entry;
    std::u16string Expected;
  };
  sim::BbsEntry SameAddress = Strings(2, "WDC WD5000", nullptr);
  // Both addresses now point to the same text, which must appear once and not as "WDC WD5000: WDC
  // WD5000".
  SameAddress.DescSegment = SameAddress.MfgSegment;
  SameAddress.DescOffset = SameAddress.MfgOffset;
  // Bytes from 0x80 up must be widened without a sign: 0xE9 becomes U+00E9, where a signed char
  // would give 0xFFE9.
  sim::BbsEntry HighBytes = Strings(2, "Caf\xE9 \x80\xFF", nullptr);
  // The type name is used when both strings are missing. The separator is written even without a
  // manufacturer, hence ": PXE". A manufacturer is cut to 59 characters; the colon then takes
  // place 60 and nothing of the description fits.
  const Row Rows[] = {
      {"floppy", Strings(1, nullptr, nullptr), u"Floppy"},
      {"hard disk", Strings(2, nullptr, nullptr), u"Harddisk"},
      {"cd", Strings(3, nullptr, nullptr), u"CDROM"},
      {"pcmcia", Strings(4, nullptr, nullptr), u"PCMCIAe"},
      {"usb", Strings(5, nullptr, nullptr), u"USB"},
      {"network", Strings(6, nullptr, nullptr), u"Network"},
      {"bev", Strings(0x80, nullptr, nullptr), u"BEVe"},
      {"no name for 7", Strings(7, nullptr, nullptr), u"Unknown"},
      {"manufacturer only", Strings(2, "Intel", nullptr), u"Intel"},
      {"both", Strings(2, "Intel", "Boot Agent"), u"Intel: Boot Agent"},
      {"same address", SameAddress, u"WDC WD5000"},
      {"description only", Strings(6, nullptr, "PXE"), u": PXE"},
      {"75-character manufacturer", Strings(2, Long75.c_str(), nullptr), std::u16string(59, u'M')},
      {"long manufacturer and a description", Strings(2, Long75.c_str(), "X"),
       std::u16string(59, u'M') + u":"},
      {"bytes 0x80-0xFF", HighBytes, u"Caf\u00E9 \u0080\u00FF"},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    EXPECT_EQ(Describe(R.Entry), R.Expected);
  }
}

TEST_F(BbsOptions, DescriptionIsCutToItsBufferAndAlwaysTerminated) {
  sim::BbsEntry Entry = Strings(2, "Intel", "Boot Agent");
  // The size counts bytes, not characters: 8 bytes hold three letters and the null, and 2 bytes
  // the null alone.
  EXPECT_EQ(Describe(Entry, 8), u"Int");
  EXPECT_EQ(Describe(Entry, 2), u"");
}

TEST_F(BbsOptions, LegacyStringsAreNeverReadAtOrAbove1MiB) {
  // 16 bytes without a terminator end at the top of the first MiB; a string
  // at its very top is empty.
  sim::BbsEntry Top;
  Top.DeviceType = 2;
  Top.MfgSegment = 0xFFFF;
  Top.MfgOffset = 0x0000;  // 0xFFFF0
  // The 16 letters fill 0xFFFF0 to 0xFFFFF, and the last argument leaves out the terminator.
  // Reading must stop because of the address, not because of a null.
  sim::PlaceLegacyString(Sim, 0xFFFF, 0, "ABCDEFGHIJKLMNOP", false);
  EXPECT_EQ(Describe(Top), u"ABCDEFGHIJKLMNOP");
  // Segment 0xFFFF reaches past 1 MiB: the string lies beyond memory.
  sim::BbsEntry Beyond;
  Beyond.DeviceType = 2;
  Beyond.MfgSegment = 0xFFFF;
  // 0xFFFF * 16 + 0x10 = 0x100000, the first address past the limit.
  Beyond.MfgOffset = 0x0010;
  EXPECT_EQ(Describe(Beyond), u"");
  // 60 bytes without a terminator: 59 characters.
  sim::BbsEntry Unterminated;
  Unterminated.DeviceType = 2;
  Unterminated.MfgSegment = 0x8000;
  sim::PlaceLegacyString(Sim, 0x8000, 0, std::string(70, 'U'), false);
  EXPECT_EQ(Describe(Unterminated), std::u16string(59, u'U'));
}

TEST_F(BbsOptions, OptionOfASataDiskHasItsExactBytes) {
  sim::BbsEntry Entry = SataEntry(2, "ST1000 Disk");  // 11 characters
  // A value with two different bytes shows the byte order: it appears in the expected node as
  // 0x02, 0x01.
  Entry.StatusFlags = 0x0102;
  StoredOption Option = Build(Entry, 3);
  EXPECT_EQ(Option.Attributes, 1u);
  EXPECT_EQ(Option.Description, u"ST1000 Disk");
  // The first node has 20 bytes: 4 of header, 2 of device type, 2 of status flags, 11 characters
  // and a null. The device path of the disk follows it directly.
  const Bytes Expected = {
      0x05, 0x01, 20, 0,  0x02, 0x00, 0x02, 0x01, 'S', 'T', '1', '0', '0', '0', ' ', 'D', 'i', 's', 'k', 0x00,
      0x02, 0x01, 12, 0,  0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,               // PciRoot(0)
      0x01, 0x01, 6,  0,  0x00, 0x17,                                                    // Pci(0x17,0)
      0x03, 0x12, 10, 0,  0x02, 0x00, 0xFF, 0xFF, 0x00, 0x00,                            // Sata(2,0xFFFF,0)
      0x7F, 0xFF, 4,  0};
  EXPECT_EQ(Option.Path, Expected);
  // The optional data is the index passed to Build, 3, as a little-endian 16-bit value.
  EXPECT_EQ(Option.OptionalData, (Bytes{0x03, 0x00}));
  EXPECT_EQ(Option.Flags, 0x010u);
}

// 4 + 2 + 2 + 10 characters + 1 null = 19. The odd length must stay as it is; padding would shift
// every node that follows.
TEST_F(BbsOptions, TenCharacterDescriptionGivesA19ByteNode) {
  StoredOption Option = Build(NetworkEntry("0123456789"), 2);
  ASSERT_GE(Option.Path.size(), 19u);
  EXPECT_EQ(Bytes(Option.Path.begin(), Option.Path.begin() + 19), BbsNode(6, 0, "0123456789"));
}

TEST_F(BbsOptions, DevicePathByEveryRule) {
  const Bytes Ipv4 = {0x03, 0x0C, 27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0,    0,    0,  0, 0, 0, 0, 0, 0};
  const Bytes Usb = {0x03, 0x05, 6, 0, 0xFF, 0xFF};
  // Puts the tail ahead of the 4-byte end node, so that it becomes the last node of the
  // controller's path.
  auto WithTail = [](Bytes Path, const Bytes &Tail) {
    Path.insert(Path.end() - 4, Tail.begin(), Tail.end());
    return Path;
  };
  sim::BbsEntry CdAsSata = SataEntry(1, "CD", 3);
  sim::BbsEntry HardDiskNetwork = NetworkEntry("NIC");
  // The location is still that of the network controller, so the device type alone decides that
  // there is no IPv4 tail.
  HardDiskNetwork.DeviceType = 2;
  sim::BbsEntry OtherClass = NvmeEntry(1, "N");
  // Only the class changes and the subclass stays, so a check of the subclass alone would wrongly
  // look for a namespace.
  OtherClass.Class = 0x02;
  struct Row {
    const char *Name;
    sim::BbsEntry Entry;
    UINT16 Index;
    Bytes DevicePath;
    UINT32 Flags;
  };
  // Neighbouring indexes pin down the limits. A SATA disk is resolved at 16, while 17 gives the
  // controller with the USB tail. The network entry has its IPv4 tail at 21, 22 and 28 and loses
  // it at 29.
  const Row Rows[] = {
      {"SATA disk on port 0", SataEntry(0, "A"), 1, SataDiskPath(0), 0x10},
      {"SATA disk on port 2", SataEntry(2, "B"), 16, SataDiskPath(2), 0x10},
      {"SATA entry at 17: the controller with the USB tail", SataEntry(2, "C"), 17, WithTail(PciPath(0x17), Usb), 0x10},
      {"CD drive: removable class", CdAsSata, 20, WithTail(PciPath(0x17), Usb), 0x08},
      {"NVMe namespace 2", NvmeEntry(2, "N"), 4, NvmePath(2), 0x10},
      {"NVMe namespace 1", NvmeEntry(1, "N"), 0, NvmePath(1), 0x10},
      {"NVMe namespace 1 at 16", NvmeEntry(1, "N"), 16, NvmePath(1), 0x10},
      {"subclass 08 of another class: the controller", OtherClass, 4, PciPath(0x1D), 0x10},
      {"NVMe entry at 17: the controller", NvmeEntry(1, "N"), 19, WithTail(PciPath(0x1D), Usb), 0x10},
      {"embedded network at 22: the IPv4 tail", NetworkEntry("NIC"), 22, WithTail(PciPath(0x19), Ipv4), 0x10},
      {"embedded network at 21", NetworkEntry("NIC"), 21, WithTail(PciPath(0x19), Ipv4), 0x10},
      {"embedded network at 28", NetworkEntry("NIC"), 28, WithTail(PciPath(0x19), Ipv4), 0x10},
      {"hard disk type at 22: no tail", HardDiskNetwork, 22, PciPath(0x19), 0x10},
      {"embedded network at 29: no tail", NetworkEntry("NIC"), 29, PciPath(0x19), 0x10},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    StoredOption Option = Build(R.Entry, R.Index);
    // Byte 2 is the low length byte of the leading BBS node. Skipping that many bytes leaves the
    // device path to compare; this works while the node is shorter than 256 bytes.
    size_t NodeLength = Option.Path.size() >= 4 ? Option.Path[2] : 0;
    EXPECT_EQ(Bytes(Option.Path.begin() + NodeLength, Option.Path.end()), R.DevicePath);
    EXPECT_EQ(Option.OptionalData, (Bytes{static_cast<UINT8>(R.Index), 0}));
    EXPECT_EQ(Option.Flags, R.Flags);
  }
}

TEST_F(BbsOptions, EntryWithoutADeviceGetsNoOption) {
  struct Row {
    const char *Name;
    sim::BbsEntry Entry;
  };
  sim::BbsEntry NoController = NetworkEntry("NIC");
  NoController.Device = 0x1E;
  // Moves an entry to another bus and function and keeps the rest, so the location is the one
  // reason for the lookup to fail.
  auto At = [](sim::BbsEntry E, UINT32 Bus, UINT32 Function) {
    E.Bus = Bus;
    E.Function = Function;
    return E;
  };
  const Row Rows[] = {
      {"an HBA port that matches no disk", SataEntry(5, "X")},
      {"a port-multiplier port that matches no disk", [&] {
         // SataEntry(0) by itself leads to a disk in DevicePathByEveryRule, so the field set next
         // is what makes the match fail.
         sim::BbsEntry E = SataEntry(0, "X");
         E.Ibv2 = 1;
         return E;
       }()},
      {"a namespace that does not exist", NvmeEntry(3, "N")},
      {"no controller at the location", NoController},
      {"a network controller on another bus", At(NetworkEntry("NIC"), 1, 0)},
      {"another function of the network controller", At(NetworkEntry("NIC"), 0, 1)},
      {"a SATA disk behind another bus", At(SataEntry(0, "X"), 1, 0)},
      {"a SATA disk behind the function without disks", At(SataEntry(0, "X"), 0, 1)},
      {"an NVMe namespace behind another bus", At(NvmeEntry(1, "N"), 2, 0)},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    BBS_TABLE Table = TableEntry(R.Entry);
    BOOT_ENTRY Option;
    // Fills the record with a pattern, so that a write to Number on a failing call can be noticed
    // afterwards.
    std::memset(&Option, 0x5A, sizeof(Option));
    EFI_STATUS Status = EFI_SUCCESS;
    Sim.Run([&] { Status = BuildBbsBootOption(&Option, &Table, 2); });
    EXPECT_EQ(Status, EFI_INVALID_PARAMETER);
    EXPECT_EQ(Option.Number, static_cast<UINTN>(0x5A5A5A5A5A5A5A5Aull)) << "the record was touched";
  }
  EFI_STATUS Status = EFI_SUCCESS;
  Sim.Run([&] { Status = BuildBbsBootOption(nullptr, nullptr, 0); });
  EXPECT_EQ(Status, EFI_INVALID_PARAMETER);
}

// Two in-memory options for the match tests.
struct MatchCase {
  const char *Name;
  std::u16string StoredText, FreshText;
  Bytes StoredPath, FreshPath;
  Bytes StoredData, FreshData;
  // The expected results with 0 and with 1 as the third argument of MatchLegacyOption.
  BOOLEAN Mode0, Mode1;
};

TEST_F(BbsOptions, MatchingStoredAgainstFreshOptions) {
  // The two paths share the BBS node and differ in the SATA port, 0 against 2, so the comparison
  // has to reach past the first node.
  const Bytes Path = LegacyPath(BbsNode(2, 0, "D"), SataDiskPath(0));
  const Bytes Other = LegacyPath(BbsNode(2, 0, "D"), SataDiskPath(2));
  // Text, path and data length must agree in both modes. Mode 1 then wants equal data, {5, 0} with
  // {5, 0}, and mode 0 different data, {5, 0} with {6, 0}. In no row do both modes match.
  const MatchCase Rows[] = {
      {"identical", u"D", u"D", Path, Path, {5, 0}, {5, 0}, FALSE, TRUE},
      {"twin at another index", u"D", u"D", Path, Path, {5, 0}, {6, 0}, TRUE, FALSE},
      {"other text", u"D", u"E", Path, Path, {5, 0}, {5, 0}, FALSE, FALSE},
      {"other device", u"D", u"D", Path, Other, {5, 0}, {5, 0}, FALSE, FALSE},
      {"other data length", u"D", u"D", Path, Path, {5, 0}, {5, 0, 0}, FALSE, FALSE},
      {"no data counts as equal", u"D", u"D", Path, Path, {}, {}, FALSE, TRUE},
  };
  for (const MatchCase &R : Rows) {
    SCOPED_TRACE(R.Name);
    Sim.Run([&] {
      BOOT_ENTRY Stored = {}, Fresh = {};
      auto Init = [](BOOT_ENTRY *E, const std::u16string &Text, const Bytes &P, const Bytes &D) {
        // Empty data is passed as a null pointer with length 0, which makes the last row an option
        // without any optional data.
        InitializeBootEntry(E, 1, 0, 1, Text.c_str(), reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(P.data()),
                            D.empty() ? nullptr : D.data(), static_cast<UINT32>(D.size()), nullptr);
      };
      Init(&Stored, R.StoredText, R.StoredPath, R.StoredData);
      Init(&Fresh, R.FreshText, R.FreshPath, R.FreshData);
      EXPECT_EQ(MatchLegacyOption(&Stored, &Fresh, 0), R.Mode0);
      EXPECT_EQ(MatchLegacyOption(&Stored, &Fresh, 1), R.Mode1);
      // Mode 2 must refuse every row, even identical options.
      EXPECT_FALSE(MatchLegacyOption(&Stored, &Fresh, 2));
      FreeBootEntry(&Stored);
      FreeBootEntry(&Fresh);
    });
  }
}

}  // namespace
}  // namespace legacy_test

/** @file
  Booting a legacy option: the permission pass over the BBS table, the
  priorities of the chosen entry and of the other legacy options in boot
  order with their groups, the hand-over to LegacyBoot, the El Torito
  checks of CD drives, and the enable bytes of QV_LegacyBootOrder.
**/
#include <cstring>

#include <functional>

#include "LegacyBoard.h"
#include "bootexec/BootOption.h"
#include "core/DriverState.h"
#include "core/PlatformPcd.h"
#include "entry/ManageabilityEntry.h"
#include "legacy/ElTorito.h"
#include "legacy/LegacyBoot.h"
#include "sim/devices/BootPlatformStandIns.h"

namespace legacy_test {
namespace {

// Runs the driver's legacy boot path on the simulated board and checks the BBS table and status it
// leaves. Tests of the LegacyBoot fixture fill Bios->Entries first, then store options that refer
// to those entries by index, and only then start the driver. BootStored goes through BootOption up
// to the recorded LegacyBoot call, while PrioritiesFor stops after PrepareBbsPriorities and reads
// the table. The ElToritoDiscs fixture starts the driver in SetUp and asks its disc checks
// directly about single BBS entries.
constexpr UINT16 X = 0xFFFF;  // an entry nothing touched
constexpr UINT16 N = 0xFFFC;  // not to be booted from
constexpr UINT16 U = 0xFFFE;  // unprioritised

constexpr UINT32 kManaged = 0x1;
constexpr UINT32 kPinned = 0x2;
// The two groups differ inside bits 11 to 26, the range the group rows below probe: A sets bits 11
// and 12, B sets bit 13.
constexpr UINT32 kGroupA = 0x00001800;
constexpr UINT32 kGroupB = 0x00002000;

class LegacyBoot : public LegacyBoard {
 protected:
  void SetUp() override {
    LegacyBoard::SetUp();
    // An error that the driver's own refusals do not use here: EFI_DEVICE_ERROR shows that
    // LegacyBoot was reached, EFI_NOT_FOUND that the driver stopped before it.
    Bios->LegacyBootStatus = EFI_DEVICE_ERROR;
    AllowBoot(true, true);
  }
  // QV_BootOptions with the removable-media and USB switches, and both
  // lists enabled.
  void AllowBoot(bool Removable, bool Usb) {
    Bytes Options(8, 0);
    Options[4] = Removable ? 1 : 0;
    Options[5] = Usb ? 1 : 0;
    Sim.Variables().Put(u"QV_BootOptions", kVendorGuid, 7, Options);
    Sim.Variables().Put(u"QV_UefiBootOrder", kVendorGuid, 7, PlatformList({}, {}));
    // A list that a test has already stored is kept, so a test can put its own enable bytes first
    // and call AllowBoot afterwards.
    if (!Sim.Variables().Exists(u"QV_LegacyBootOrder", kVendorGuid)) {
      Sim.Variables().Put(u"QV_LegacyBootOrder", kVendorGuid, 7, PlatformList({}, {}));
    }
  }
  // A stored legacy option for BBS entry Index (which must exist), with
  // the platform flags given; appended to BootOrder. Returns its number.
  UINT16 StoreOption(UINT16 Index, UINT32 Flags = 0x10) {
    const sim::BbsEntry &Entry = Bios->Entries.at(Index);
    std::string Text = "entry " + std::to_string(Index);
    // The number follows from the index: entry 5 becomes Boot0015. Storing an option for the same
    // entry again overwrites the earlier one.
    UINT16 Number = static_cast<UINT16>(0x10 + Index);
    // The node takes the entry's device type as it is now, so changing the entry later leaves the
    // option mismatched. The optional data is the index as two little-endian bytes, the upper one
    // fixed at 0, which limits Index to 255.
    PutOption(Number, {1, sim::Utf16(Text), LegacyPath(BbsNode(Entry.DeviceType, 0, Text), PciPath(0x19)),
                       {static_cast<UINT8>(Index), 0}, Flags});
    Order_.push_back(Number);
    PutBootOrder(Order_);
    return Number;
  }
  // Starts the driver and boots stored option Number through BootOption.
  EFI_STATUS BootStored(UINT16 Number) {
    StartDriver();
    ConnectAll();
    EFI_STATUS Status = EFI_SUCCESS;
    Sim.Run([&] {
      BOOT_ENTRY Entry = {};
      // A failed ASSERT leaves only the lambda. Status then stays EFI_SUCCESS, which a caller that
      // expects an error also reports.
      ASSERT_EQ(ReadBootOptionByNumber(Number, &Entry), EFI_SUCCESS);
      BootOption(&Entry);
      // BootOption reports through the entry, so the status is copied out before the entry is
      // freed.
      Status = Entry.BootStatus;
      FreeBootEntry(&Entry);
    });
    return Status;
  }
  // The priorities the permission pass and the numbering leave for
  // booting stored option Number (read from the table afterwards).
  std::vector<UINT16> PrioritiesFor(UINT16 Number, EFI_STATUS *Status = nullptr) {
    StartDriver();
    ConnectAll();
    EFI_STATUS Result = EFI_SUCCESS;
    Sim.Run([&] {
      BOOT_ENTRY Entry = {};
      ASSERT_EQ(ReadBootOptionByNumber(Number, &Entry), EFI_SUCCESS);
      // Nothing is handed to LegacyBoot here, so the table afterwards shows just the work of this
      // call.
      Result = PrepareBbsPriorities(&Entry);
      FreeBootEntry(&Entry);
    });
    if (Status != nullptr) {
      *Status = Result;
    }
    return Bios->Priorities();
  }
  // Count is the table's final size, not the number to add: with 17 entries present,
  // AddEntries(18) adds one, and a table that is already long enough stays as it is.
  void AddEntries(size_t Count, UINT16 DeviceType = 2) {
    while (Bios->Entries.size() < Count) {
      sim::BbsEntry Entry = NetworkEntry("device");
      Entry.DeviceType = DeviceType;
      Bios->AddEntry(Entry);
    }
  }

  // Mirrors BootOrder in the order of the StoreOption calls. A test that rebuilds its table in a
  // loop must clear it, or options of the previous row stay in BootOrder.
  std::vector<UINT16> Order_;
};

TEST_F(LegacyBoot, TheChosenEntryComesFirstAndTheOthersFollowBootOrder) {
  PadTo(3);
  AddEntries(8);
  // Entries 4 and 6 get no stored option, so their 0xFFFF must still be there at the hand-over.
  for (UINT16 Index : {4, 6}) Bios->Entries[Index].BootPriority = X;
  StoreOption(3);
  UINT16 Five = StoreOption(5);
  StoreOption(7);
  EXPECT_EQ(BootStored(Five), EFI_DEVICE_ERROR) << "LegacyBoot's status is the result";
  ASSERT_EQ(Bios->LegacyBootCalls.size(), 1u);
  const sim::LegacyBootCall &Call = Bios->LegacyBootCalls[0];
  // BootOrder names entries 3, 5, 7. The chosen 5 gets 0, then 3 gets 1 and 7 gets 2; entries
  // without an option get no number.
  EXPECT_EQ(Call.Priorities, (std::vector<UINT16>{X, X, X, 1, X, 0, X, 2}));
  EXPECT_EQ(Call.Path, LegacyPath(BbsNode(2, 0, "entry 5"), PciPath(0x19)));
  EXPECT_EQ(Call.LoadOptionsSize, 2u);
  EXPECT_EQ(Call.LoadOptions, (Bytes{5, 0}));
}

TEST_F(LegacyBoot, GroupsOfManagedOptionsAreNumberedTogether) {
  struct Row {
    const char *Name;
    UINT32 Flags3, Flags7;
    std::vector<UINT16> Expected;  // priorities of entries 3, 5, 7, 9
  };
  // BootOrder is 5, 3, 9, 7 in each row. The chosen 5 gets 0 and 3 gets 1. If 7 belongs to the
  // group of 3 it is pulled forward to 2 and 9 gets 3, giving {1, 0, 2, 3}; otherwise 9 gets 2 and
  // 7 gets 3, giving {1, 0, 3, 2}. The last row sets bits 3, 4, 10 and 27, which lie outside the
  // group field.
  const Row Rows[] = {
      {"7 follows 3 as its group member", kManaged | kGroupA, kManaged | kGroupA, {1, 0, 2, 3}},
      {"other groups", kManaged | kGroupA, kManaged | kGroupB, {1, 0, 3, 2}},
      {"a pinned option opens no group", kManaged | kPinned | kGroupA, kManaged | kGroupA, {1, 0, 3, 2}},
      {"an unmanaged option opens no group", kGroupA, kManaged | kGroupA, {1, 0, 3, 2}},
      {"groups that differ in bit 11 only", kManaged | 0x00000800, kManaged, {1, 0, 3, 2}},
      {"groups that differ in bit 26 only", kManaged | 0x04000000, kManaged, {1, 0, 3, 2}},
      {"bits outside 11-26 split no group", kManaged | kGroupA | 0x08000400 | 0x10, kManaged | kGroupA | 0x08,
       {1, 0, 2, 3}},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    // The options of the previous row need no removal, because the same entries give the same
    // numbers and overwrite them.
    Bios->Entries.clear();
    Order_.clear();
    AddEntries(10);
    UINT16 Five = StoreOption(5);
    StoreOption(3, R.Flags3);
    StoreOption(9);
    StoreOption(7, R.Flags7);
    std::vector<UINT16> P = PrioritiesFor(Five);
    EXPECT_EQ((std::vector<UINT16>{P[3], P[5], P[7], P[9]}), R.Expected);
  }
}

TEST_F(LegacyBoot, TheChosenManagedOptionDrawsItsGroupRightAfterIt) {
  AddEntries(6);
  StoreOption(1);
  UINT16 Two = StoreOption(2, kManaged | kGroupA);
  StoreOption(4, kManaged | kGroupA);
  std::vector<UINT16> P = PrioritiesFor(Two);
  // BootOrder is 1, 2, 4. Entry 4 shares the chosen entry's group and gets 1, ahead of entry 1,
  // although that comes first in BootOrder.
  EXPECT_EQ((std::vector<UINT16>{P[1], P[2], P[4]}), (std::vector<UINT16>{2, 0, 1}));
}

TEST_F(LegacyBoot, TwoOptionsOfOneEntryLeaveTheChosenEntryFirst) {
  AddEntries(4);
  StoreOption(1);
  UINT16 Two = StoreOption(2);
  // A second, stale option of entry 2 later in BootOrder.
  PutOption(0x40, {1, u"stale", LegacyPath(BbsNode(2, 0, "stale"), PciPath(0x19)), {2, 0}, 0x10});
  Order_.push_back(0x40);
  PutBootOrder(Order_);
  std::vector<UINT16> P = PrioritiesFor(Two);
  // The stale option also names entry 2 and comes last; numbering it like any other would replace
  // the 0 with a later number.
  EXPECT_EQ(P[2], 0);
  EXPECT_EQ(P[1], 1);
}

TEST_F(LegacyBoot, ThePermissionPassJudgesEveryEntry) {
  // 0: hard disk; 1: hard disk at 0xFFFD; 2: hard disk at 0xFFFC; 3: the
  // SATA CD drive at 0xFFFF with a bootable disc; 4: the SATA CD drive;
  // 17: a hard disk; 18: the USB CD drive, empty; 19, 20: USB devices.
  AddEntries(3);
  // Both values must survive even when everything is allowed: 0xFFFD stays 0xFFFD and 0xFFFC stays
  // 0xFFFC.
  Bios->Entries[1].BootPriority = 0xFFFD;
  Bios->Entries[2].BootPriority = 0xFFFC;
  sim::BbsEntry SataCd = SataEntry(1, "DVD", 3);
  // With a bootable disc in the drive, an entry that starts at 0xFFFF is expected to come out as
  // 0xFFFE, just like its twin that starts there.
  SataCd.BootPriority = 0xFFFF;
  Bios->AddEntry(SataCd);
  SataCd.BootPriority = 0xFFFE;
  Bios->AddEntry(SataCd);
  PadTo(17);
  AddEntries(18);
  sim::BbsEntry UsbCd;
  UsbCd.Device = 0x14;
  UsbCd.DeviceType = 3;
  Bios->AddEntry(UsbCd);
  AddEntries(21, 5);
  auto Empty = sim::CdMedium(sim::ElToritoImage());
  // The image itself is bootable, so only the missing disc can keep entry 18 from booting.
  Empty->Present = false;
  Sim.Add<sim::UsbCdDrive>("usb cd", 3, Empty);
  UINT16 Zero = StoreOption(0);
  UINT16 Nineteen = StoreOption(19);
  UINT16 Twenty = StoreOption(20);

  struct Row {
    const char *Name;
    bool Removable, Usb;
    std::vector<UINT8> Enabled;  // of options 0, 19, 20 in QV_LegacyBootOrder
    std::vector<UINT16> Expected;  // entries 0-4 and 17-20
  };
  const Row Rows[] = {
      {"everything allowed", true, true, {1, 1, 1}, {0, 0xFFFD, N, U, U, U, N, U, U}},
      {"entry 19's option disabled", true, true, {1, 0, 1}, {0, 0xFFFD, N, U, U, U, N, N, U}},
      // Any non-zero byte enables an entry.
      {"entry 19's option enabled by 2", true, true, {1, 2, 1}, {0, 0xFFFD, N, U, U, U, N, U, U}},
      {"no USB boot", true, false, {1, 1, 1}, {0, 0xFFFD, N, U, U, U, N, N, N}},
      {"no removable-media boot", false, true, {1, 1, 1}, {0, 0xFFFD, N, N, N, U, N, U, U}},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    // This must come before AllowBoot, which leaves an existing list alone. It also replaces the
    // list of the previous row.
    Sim.Variables().Put(u"QV_LegacyBootOrder", kVendorGuid, 7,
                        PlatformList({Zero, Nineteen, Twenty}, {1, 2, 3}, -1, R.Enabled));
    AllowBoot(R.Removable, R.Usb);
    // A value the call is not expected to return, so the check below also shows that a status was
    // delivered.
    EFI_STATUS Status = EFI_NOT_READY;
    std::vector<UINT16> P = PrioritiesFor(Zero, &Status);
    EXPECT_EQ(Status, EFI_SUCCESS);
    // Entries 19 and 20 that may boot are numbered after the chosen one.
    for (UINT16 &Priority : P) {
      // P is a copy of the table's priorities. Turning 1 and 2 back into U lets the rows state
      // only who may boot: with entry 19 disabled, entry 20 moves up to 1, and the row still says
      // U.
      if (Priority == 1 || Priority == 2) Priority = U;
    }
    EXPECT_EQ((std::vector<UINT16>{P[0], P[1], P[2], P[3], P[4], P[17], P[18], P[19], P[20]}), R.Expected);
  }
}

TEST_F(LegacyBoot, AUsbCdDriveWithABootableDiscMayBoot) {
  PadTo(18);
  sim::BbsEntry UsbCd;
  UsbCd.Device = 0x14;
  UsbCd.DeviceType = 3;
  Bios->AddEntry(UsbCd);
  Sim.Add<sim::UsbCdDrive>("usb cd", 3, sim::CdMedium(sim::ElToritoImage()));
  // This Cd is an option number and hides the fixture's medium of the same name.
  UINT16 Cd = StoreOption(18);
  EXPECT_EQ(BootStored(Cd), EFI_DEVICE_ERROR);
  ASSERT_EQ(Bios->LegacyBootCalls.size(), 1u);
  EXPECT_EQ(Bios->LegacyBootCalls[0].Priorities[18], 0);
}

TEST_F(LegacyBoot, AnOptionWhoseEntryMayNotBootIsNotHandedOver) {
  struct Row {
    const char *Name;
    std::function<void()> Setup;
  };
  const Row Rows[] = {
      {"CD drive without removable-media boot", [this] { AllowBoot(false, true); }},
      {"CD drive with a disc that is not bootable",
       [this] {
         sim::ElToritoDisc Disc;
         Disc.BootIndicator = 0x00;
         Cd->Exchange(sim::ElToritoImage(Disc));
       }},
      {"entry of another device type", [this] { Bios->Entries[0].DeviceType = 2; }},
      {"entry the legacy BIOS ignores", [this] { Bios->Entries[0].BootPriority = 0xFFFD; Bios->Entries[0].DeviceType = 2; }},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    // The table is replaced by the CD drive alone, so a device type or priority changed by an
    // earlier row is gone.
    Bios->Entries = {SataEntry(1, "DVD", 3)};
    Bios->LegacyBootCalls.clear();
    Order_.clear();
    // Puts a bootable disc back after the row that exchanged it for one that is not.
    Cd->Exchange(sim::ElToritoImage());
    AllowBoot(true, true);
    UINT16 Number = StoreOption(0);
    // Runs after StoreOption on purpose: the stored path already carries device type 3, so a row
    // that sets the entry to 2 makes the two disagree.
    R.Setup();
    EXPECT_EQ(BootStored(Number), EFI_NOT_FOUND);
    EXPECT_TRUE(Bios->LegacyBootCalls.empty());
  }
}

TEST_F(LegacyBoot, WithoutALegacyBiosTheBootIsUnsupported) {
  // A machine of its own, without the legacy board that the fixture builds on Sim.
  sim::Machine Bare;
  Bare.Boot();
  Bare.RunEntryPoint(ManageabilityEntryPoint);
  Bare.Run([] {
    BOOT_ENTRY Entry = {};
    EXPECT_EQ(BootLegacyOption(&Entry), EFI_UNSUPPORTED);
    EXPECT_EQ(Entry.BootStatus, EFI_UNSUPPORTED);
  });
  // The fixture's teardown looks after Sim only, so this machine needs its own leak check.
  EXPECT_TRUE(sim::ExpectNoLeaks(Bare));
}

TEST_F(LegacyBoot, TheEncryptedDiskSettingIsRestoredWhenTheLegacyBootReturns) {
  // Bytes 3 to 10 of the boot sector are its OEM field, right after the three-byte jump; this text
  // there marks an encrypted volume.
  std::memcpy(Disk0->Data.data() + 3, "-FVE-FS-", 8);
  Bytes Flags(20, 0);
  Flags[19] = 1;
  Sim.Variables().Put(u"FactoryConfigFlags",
                      {0x20AB3EB1, 0x3C8F, 0x4A4C, {0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97}}, 7, Flags);
  Sim.Pcd().SetBool(PCD_TOKEN_ENCRYPTED_DISK_BOOT, true);
  auto &Setting = Sim.Add<sim::BootSettingStandIn>();
  // The starting value differs from the 2 written for the boot, so the write that restores it can
  // be told apart.
  Setting.Value = 7;
  Bios->AddEntry(SataEntry(0, "Disk Zero"));
  StartDriver();
  Refresh();
  // Refresh has to create exactly one option for the disk, because the next line indexes BootOrder
  // without a further check.
  ASSERT_EQ(BootOrder().size(), 1u);
  EXPECT_EQ(BootStored(BootOrder()[0]), EFI_DEVICE_ERROR);
  EXPECT_EQ(Bios->LegacyBootCalls.size(), 1u);
  // Two writes in this order: 2 before the legacy boot, then the old value 7 once LegacyBoot has
  // returned.
  EXPECT_EQ(Setting.Written, (std::vector<UINT32>{2, 7}));
}

// ----- El Torito -----

class ElToritoDiscs : public LegacyBoard {
 protected:
  void SetUp() override {
    LegacyBoard::SetUp();
    StartDriver();
    Refresh();  // connects the SATA controller: the CD drive appears
  }
  // Works on a BBS_TABLE copied from the entry's bytes, so the entry need not be in the BIOS table
  // and a test can vary single fields freely.
  BOOLEAN Bootable(const sim::BbsEntry &Entry, BOOLEAN Usb) {
    Bytes Image = Entry.Image();
    BBS_TABLE Table;
    std::memcpy(&Table, Image.data(), sizeof(Table));
    BOOLEAN Result = FALSE;
    Sim.Run([&] { Result = IsElToritoBootable(&Table, Usb); });
    return Result;
  }
};

TEST_F(ElToritoDiscs, OnlyABootRecordWithABootableCatalogCounts) {
  struct Row {
    const char *Name;
    sim::ElToritoDisc Disc;
    BOOLEAN Bootable;
  };
  sim::ElToritoDisc NotBootable;
  NotBootable.BootIndicator = 0x00;
  sim::ElToritoDisc NoKey;
  NoKey.KeyBytes = false;
  sim::ElToritoDisc NoRecord;
  NoRecord.BootRecord = false;
  sim::ElToritoDisc PastTheEnd;
  PastTheEnd.CatalogLba = 32;
  sim::ElToritoDisc FarPastTheEnd;
  // The largest 32-bit block number: adding 1 to it in 32 bits would wrap to 0 and make it look
  // like a block on the disc.
  FarPastTheEnd.CatalogLba = 0xFFFFFFFF;
  const Row Rows[] = {
      {"bootable", {}, TRUE},
      {"0x55 0xAA but initial entry 0x00", NotBootable, FALSE},
      {"no key bytes", NoKey, FALSE},
      {"no boot record", NoRecord, FALSE},
      {"catalog just past the disc", PastTheEnd, FALSE},
      {"catalog far past the disc", FarPastTheEnd, FALSE},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    Cd->Exchange(sim::ElToritoImage(R.Disc));
    Bootable(SataEntry(1, "DVD", 3), FALSE);  // the exchange is noticed
    // Counting starts after the first call, so reads repeated because of the exchanged disc are
    // not charged to the second one.
    uint64_t Reads = Cd->BlocksRead;
    EXPECT_EQ(Bootable(SataEntry(1, "DVD", 3), FALSE), R.Bootable);
    // Two blocks are enough: one for the boot record and one for the catalog it points to.
    EXPECT_LE(Cd->BlocksRead - Reads, 2u);
  }
}

TEST_F(ElToritoDiscs, EveryByteTheRecordsAreJudgedByCounts) {
  // The boot record is in block 17 and this image's catalog in block 20. Within the record,
  // "CD001" fills bytes 1 to 5 and the 23 characters of the El Torito text bytes 7 to 29, hence
  // the offsets of the rows. The two TRUE rows pin down that the byte after the text and the
  // checksum are not judged.
  constexpr size_t Record = 17 * sim::CD_BLOCK_SIZE;
  constexpr size_t Catalog = 20 * sim::CD_BLOCK_SIZE;
  struct Row {
    const char *Name;
    size_t Offset;
    BOOLEAN Bootable;
  };
  const Row Rows[] = {
      {"\"CD001\"", Record + 1, FALSE},
      {"\"CD001\" to its last byte", Record + 5, FALSE},
      {"the first byte of \"EL TORITO SPECIFICATION\"", Record + 7, FALSE},
      {"the last byte of \"EL TORITO SPECIFICATION\"", Record + 29, FALSE},
      {"the zero byte after the text", Record + 30, TRUE},
      {"the validation entry's header", Catalog, FALSE},
      {"the validation entry's checksum", Catalog + 28, TRUE},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    Bytes Image = sim::ElToritoImage();
    // XOR with a non-zero mask changes the byte whatever it held, so each row really damages its
    // position.
    Image[R.Offset] ^= 0x5A;
    Cd->Exchange(Image);
    Bootable(SataEntry(1, "DVD", 3), FALSE);  // the exchange is noticed
    EXPECT_EQ(Bootable(SataEntry(1, "DVD", 3), FALSE), R.Bootable);
  }
}

TEST_F(ElToritoDiscs, AMediaChangeWhileReadingTheBootRecordIsReadAgain) {
  Cd->Exchange(sim::ElToritoImage());
  BBS_TABLE Table;
  Bytes Image = SataEntry(1, "DVD", 3).Image();
  std::memcpy(&Table, Image.data(), sizeof(Table));
  Sim.Run([&] {
    // No call comes between the exchange and this one to take note of the new disc, unlike in the
    // tests above.
    EFI_BLOCK_IO_PROTOCOL *BlockIo = FindBbsBlockIo(&Table, FALSE);
    ASSERT_NE(BlockIo, nullptr);
    // Starts at a value other than 20, so the check below shows that the call filled it in.
    UINT32 Catalog = 0;
    EXPECT_TRUE(ReadElToritoCatalogLba(BlockIo, &Catalog));
    EXPECT_EQ(Catalog, 20u);
  });
}

TEST_F(ElToritoDiscs, TheDriveIsFoundByItsPortOrByItsUsbInquiry) {
  Sim.Add<sim::UsbCdDrive>("usb cd", 3, sim::CdMedium(sim::ElToritoImage()));
  // Peripheral type 0x00 instead of the default: its disc is just as bootable, but the drive does
  // not count as optical.
  Sim.Add<sim::UsbCdDrive>("usb disk", 4, sim::CdMedium(sim::ElToritoImage()), 0x00);
  sim::BbsEntry Usb;
  Usb.Device = 0x14;
  Usb.DeviceType = 3;
  EXPECT_TRUE(Bootable(Usb, TRUE));
  EXPECT_FALSE(Bootable(Usb, FALSE)) << "without USB only a SATA port leads to the drive";
  EXPECT_TRUE(Bootable(SataEntry(1, "DVD", 3), FALSE));
  EXPECT_FALSE(Bootable(SataEntry(0, "fixed disk"), FALSE)) << "port 0 holds a fixed disk";
  sim::BbsEntry NoSataBit = SataEntry(1, "DVD", 3);
  NoSataBit.Ibv1 = 1;
  EXPECT_FALSE(Bootable(NoSataBit, FALSE));
  // The drive's PCI node must carry the entry's device and function; the
  // bus is not compared.
  sim::BbsEntry Moved = SataEntry(1, "DVD", 3);
  Moved.Function = 1;
  EXPECT_FALSE(Bootable(Moved, FALSE)) << "another function";
  // Each variant departs from the drive's real address in one field only, so the earlier change is
  // undone before the next one.
  Moved.Function = 0;
  Moved.Device = 0x18;
  EXPECT_FALSE(Bootable(Moved, FALSE)) << "another device";
  Moved.Device = 0x17;
  Moved.Bus = 5;
  EXPECT_TRUE(Bootable(Moved, FALSE)) << "another bus";
}

TEST_F(ElToritoDiscs, OnlyTheUsbPeripheralTypesOfOpticalDrivesCount) {
  sim::BbsEntry Usb;
  Usb.Device = 0x14;
  Usb.DeviceType = 3;
  Sim.Add<sim::UsbCdDrive>("usb disk", 4, sim::CdMedium(sim::ElToritoImage()), 0x00);
  EXPECT_FALSE(Bootable(Usb, TRUE));
  // The first drive stays attached, so this also shows that a drive of the wrong type does not
  // keep a suitable one from being found.
  Sim.Add<sim::UsbCdDrive>("usb optical memory", 5, sim::CdMedium(sim::ElToritoImage()), 0x07);
  EXPECT_TRUE(Bootable(Usb, TRUE));
}

// ----- The enable bytes of QV_LegacyBootOrder -----

TEST_F(LegacyBoot, TheLegacyListIsReadUntilItCanBeAndThenKept) {
  AddEntries(3);
  StoreOption(1);
  UINT16 Two = StoreOption(2);
  // SetUp stored an empty list through AllowBoot; it must be gone before the driver starts.
  Sim.Variables().Remove(u"QV_LegacyBootOrder", kVendorGuid);
  StartDriver();
  BOOLEAN Enabled = FALSE;
  Sim.Run([&] { Enabled = IsLegacyIndexEnabled(2); });
  EXPECT_TRUE(Enabled) << "no list: every entry may boot";
  // Option 0x11 belongs to entry 1 and Two to entry 2, so the enable bytes {1, 0} disable entry 2
  // only.
  Sim.Variables().Put(u"QV_LegacyBootOrder", kVendorGuid, 7, PlatformList({0x11, Two}, {1, 2}, -1, {1, 0}));
  Sim.Run([&] { Enabled = IsLegacyIndexEnabled(2); });
  EXPECT_FALSE(Enabled) << "the list is read once it exists";
  Sim.Variables().Put(u"QV_LegacyBootOrder", kVendorGuid, 7, PlatformList({0x11, Two}, {1, 2}));
  Sim.Run([&] { Enabled = IsLegacyIndexEnabled(2); });
  EXPECT_FALSE(Enabled) << "and kept for the driver's life";
  // Entry 1 is enabled by its byte, and index 7 is not in the list at all, which also counts as
  // enabled.
  Sim.Run([&] { Enabled = IsLegacyIndexEnabled(1) && IsLegacyIndexEnabled(7); });
  EXPECT_TRUE(Enabled);
}

// The list answers for what it disables even when the store fails: with
// each read of the permission pass failing in turn, neither the list that
// cannot be read nor a disabled option that cannot be read lets its entry
// boot.
TEST_F(LegacyBoot, AFailingReadNeverEnablesWhatTheListDisables) {
  AddEntries(3);
  UINT16 Zero = StoreOption(0);
  StoreOption(1);
  UINT16 Two = StoreOption(2);
  Sim.Variables().Put(u"QV_LegacyBootOrder", kVendorGuid, 7, PlatformList({Zero, 0x11, Two}, {1, 2, 3}, -1, {1, 1, 0}));
  Bios->LegacyBootStatus = EFI_SUCCESS;
  // Each round moves the failure one read further. The loop has no fixed end, because the number
  // of reads a boot makes is found by running past the last one.
  for (uint64_t Failing = 1;; Failing++) {
    SCOPED_TRACE("GetVariable #" + std::to_string(Failing) + " of the boot failing");
    Bios->LegacyBootCalls.clear();
    StartDriver();
    ConnectAll();
    // Taken after the driver has started, so that round 1 hits the first read of the boot: with 40
    // reads so far, round 3 fails read 43.
    uint64_t Before = Sim.Trace().Count("GetVariable");
    Sim.FailCall("GetVariable", Before + Failing, EFI_DEVICE_ERROR);
    Sim.Run([&] {
      BOOT_ENTRY Entry = {};
      // The failing read may be that of the option itself; then there is nothing to boot and
      // nothing to free.
      if (!EFI_ERROR(ReadBootOptionByNumber(Zero, &Entry))) {
        BootOption(&Entry);
        FreePool(Entry.BootExitData);
        FreeBootEntry(&Entry);
      }
    });
    // A round without a hand-over passes too; the rule is only that any table handed over keeps
    // entry 2 at 0xFFFC.
    for (const sim::LegacyBootCall &Call : Bios->LegacyBootCalls) {
      EXPECT_EQ(Call.Priorities[2], N) << "the disabled entry may boot";
    }
    // Fewer reads than the armed number means the failure was never reached: this round ran
    // undisturbed and the earlier ones covered each read.
    if (Sim.Trace().Count("GetVariable") < Before + Failing) {
      break;
    }
  }
  // The last round leaves its failure armed, so it is cleared before TearDown runs driver code
  // again.
  Sim.FailCall("GetVariable", 0, EFI_SUCCESS);
}

}  // namespace
}  // namespace legacy_test

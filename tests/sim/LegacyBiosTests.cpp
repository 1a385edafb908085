/** @file
  The legacy BIOS model: its BBS table laid out with the entry's literal
  offsets, the option-ROM members answering per PCI function and recording
  every call, LegacyBoot recording what it was handed, and the table laid
  out afresh at every boot.
**/
#include <gtest/gtest.h>

#include <cstring>

#include "sim/MachineTest.h"
#include "sim/devices/LegacyBios.h"
#include "sim/devices/PciDevice.h"

namespace {

// Boots a machine with a simulated legacy BIOS, two PCI functions and two boot entries, then calls
// the protocol as a client would and compares the results with the model's records. The fixture
// adds all devices and entries before Boot and looks the protocol up after it. Tests set answers
// and statuses on Bios, call through Legacy, and read the recorded calls back from Bios. Table
// fields are read as raw bytes, low byte first, so the checks do not rest on the declared
// structure layout.
UINT16 At16(const UINT8 *Bytes, size_t Offset) { return static_cast<UINT16>(Bytes[Offset] | (Bytes[Offset + 1] << 8)); }

class LegacyBiosModel : public sim::MachineTest {
 protected:
  void SetUp() override {
    Bios = &Sim.Add<sim::LegacyBios>();
    sim::PciFunction Sata;
    Sata.Name = "sata";
    Sata.Device = 0x17;
    Sim.Add<sim::PciDevice>(Sata);
    sim::PciFunction Nic;
    Nic.Name = "nic";
    Nic.Device = 0x19;
    Sim.Add<sim::PciDevice>(Nic);
    sim::BbsEntry Disk;
    Disk.BootPriority = 3;
    Disk.DeviceType = 2;
    Disk.Ibv1 = 0x12;
    Bios->AddEntry(Disk);
    // BootPriority is left at its default here, which the tests see as 0xFFFE in the table.
    sim::BbsEntry Network;
    Network.DeviceType = 6;
    Network.StatusFlags = 0x0104;
    Bios->AddEntry(Network);
    Sim.Boot();
    Legacy = static_cast<EFI_LEGACY_BIOS_PROTOCOL *>(Find(gEfiLegacyBiosProtocolGuid));
  }
  VOID *Find(const EFI_GUID &Guid) {
    VOID *Interface = nullptr;
    // LocateProtocol takes a non-const GUID pointer, while the GUIDs passed in here are const.
    EXPECT_EQ(Sim.BootServices()->LocateProtocol(const_cast<EFI_GUID *>(&Guid), nullptr, &Interface), EFI_SUCCESS);
    return Interface;
  }
  EFI_HANDLE PciHandle(UINT8 Device) {
    return Sim.Handles().FindByDevicePath(
        sim::path::Build({sim::path::PciRoot(), sim::path::PciNode(Device, 0)}));
  }
  sim::LegacyBios *Bios = nullptr;
  EFI_LEGACY_BIOS_PROTOCOL *Legacy = nullptr;
};

TEST_F(LegacyBiosModel, TheTableHoldsTheEntriesAtTheirOffsets) {
  // HddCount starts at 9 so that the 0 checked below must have been written by the call.
  UINT16 HddCount = 9, BbsCount = 0;
  HDD_INFO *Hdd = nullptr;
  BBS_TABLE *Table = nullptr;
  ASSERT_EQ(Legacy->GetBbsInfo(Legacy, &HddCount, &Hdd, &BbsCount, &Table), EFI_SUCCESS);
  EXPECT_EQ(HddCount, 0);
  ASSERT_EQ(BbsCount, 2);
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Table);
  EXPECT_EQ(At16(Bytes, 0), 3);
  EXPECT_EQ(At16(Bytes, 20), 2);
  EXPECT_EQ(Bytes[61], 0x12);
  // Entries are 69 bytes long and follow each other without padding, so the second entry's
  // priority is at offset 69 and its status flags at 69 + 22 = 91.
  EXPECT_EQ(At16(Bytes, 69 + 0), 0xFFFE);
  EXPECT_EQ(At16(Bytes, 69 + 20), 6);
  EXPECT_EQ(At16(Bytes, 69 + 22), 0x0104);

  Bios->GetBbsInfoStatus = EFI_NOT_READY;
  EXPECT_EQ(Legacy->GetBbsInfo(Legacy, &HddCount, &Hdd, &BbsCount, &Table), EFI_NOT_READY);
  // The call that was told to fail is counted as well.
  EXPECT_EQ(Bios->GetBbsInfoCalls, 2u);
}

TEST_F(LegacyBiosModel, OptionRomMembersAnswerPerFunctionAndRecordEveryCall) {
  // Answers are keyed by device and function number. A function without an entry gets
  // EFI_UNSUPPORTED, as 0x19 does for CheckPciRom and 0x17 for InstallPciRom.
  Bios->CheckPciRomAnswers[{0x17, 0}] = {EFI_SUCCESS, 0x2};
  Bios->InstallPciRomAnswers[{0x19, 0}] = {EFI_SUCCESS, 0x5};
  UINTN Flags = 0;
  EXPECT_EQ(Legacy->CheckPciRom(Legacy, PciHandle(0x17), nullptr, nullptr, &Flags), EFI_SUCCESS);
  EXPECT_EQ(Flags, 0x2u);
  EXPECT_EQ(Legacy->CheckPciRom(Legacy, PciHandle(0x19), nullptr, nullptr, &Flags), EFI_UNSUPPORTED);
  VOID *Image = nullptr;
  UINT8 DiskStart = 0, DiskEnd = 0;
  EXPECT_EQ(Legacy->InstallPciRom(Legacy, PciHandle(0x19), &Image, &Flags, &DiskStart, &DiskEnd, nullptr, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Flags, 0x5u);
  EXPECT_EQ(Legacy->InstallPciRom(Legacy, PciHandle(0x17), nullptr, &Flags, nullptr, nullptr, nullptr, nullptr),
            EFI_UNSUPPORTED);
  ASSERT_EQ(Bios->CheckPciRomCalls.size(), 2u);
  // The recorded path shows the PCI node's bytes in hex, function before device, so function 0 of
  // device 0x17 reads 0017.
  EXPECT_NE(Bios->CheckPciRomCalls[0].Device.find("01/01:0017"), std::string::npos) << Bios->CheckPciRomCalls[0].Device;
  EXPECT_NE(Bios->CheckPciRomCalls[0].Device, Bios->CheckPciRomCalls[1].Device);
  EXPECT_FALSE(Bios->CheckPciRomCalls[0].RomImageAsked);
  EXPECT_TRUE(Bios->CheckPciRomCalls[0].FlagsGiven);
  ASSERT_EQ(Bios->InstallPciRomCalls.size(), 2u);
  // The record notes whether the caller passed an address for the ROM image; the second call
  // passed null.
  EXPECT_TRUE(Bios->InstallPciRomCalls[0].RomImageAsked);
  EXPECT_FALSE(Bios->InstallPciRomCalls[1].RomImageAsked);
  EXPECT_EQ(Sim.Trace().Count("LegacyBios.InstallPciRom"), 2u);
}

TEST_F(LegacyBiosModel, LegacyBootRecordsTheTableAtTheCallAndTheBootIsLaidOutAfresh) {
  UINT16 HddCount = 0, BbsCount = 0;
  HDD_INFO *Hdd = nullptr;
  BBS_TABLE *Table = nullptr;
  Legacy->GetBbsInfo(Legacy, &HddCount, &Hdd, &BbsCount, &Table);
  auto *Bytes = reinterpret_cast<UINT8 *>(Table);
  // GetBbsInfo hands out the model's own table, so these writes change what LegacyBoot will see:
  // 0xFFFC for the first entry and 0 for the second, at offset 69.
  Bytes[0] = 0xFC;
  Bytes[1] = 0xFF;
  Bytes[69] = 0;
  Bytes[70] = 0;
  // A node of 10 bytes and an end node of 4; the record must hold all 14 bytes, end node included.
  sim::Bytes Path = {0x05, 0x01, 10, 0, 6, 0, 0, 0, 'N', 0, 0x7F, 0xFF, 4, 0};
  UINT8 Options[2] = {1, 0};
  Bios->LegacyBootStatus = EFI_NOT_FOUND;
  EXPECT_EQ(Legacy->LegacyBoot(Legacy, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(Path.data()), 2, Options),
            EFI_NOT_FOUND);
  ASSERT_EQ(Bios->LegacyBootCalls.size(), 1u);
  EXPECT_EQ(Bios->LegacyBootCalls[0].Priorities, (std::vector<UINT16>{0xFFFC, 0}));
  EXPECT_EQ(Bios->LegacyBootCalls[0].Path, Path);
  EXPECT_EQ(Bios->LegacyBootCalls[0].LoadOptions, (sim::Bytes{1, 0}));

  Sim.Boot();
  // The edited priorities are gone after the second boot, while the entries added in SetUp are
  // still there.
  EXPECT_EQ(Bios->Priorities(), (std::vector<UINT16>{3, 0xFFFE}));
}

TEST_F(LegacyBiosModel, StringsArePlacedBelow1MiB) {
  // A real-mode address is segment times 16 plus offset: 0xF0000 + 0x10 = 0xF0010.
  UINT32 Address = sim::PlaceLegacyString(Sim, 0xF000, 0x0010, "ABC");
  EXPECT_EQ(Address, 0xF0010u);
  // Compares four bytes, so the terminating null must have been stored too.
  EXPECT_EQ(std::memcmp(Sim.Hardware().LowMemory() + Address, "ABC", 4), 0);
  // 0xFFFF0 + 0xE = 0xFFFFE leaves only two bytes below 1 MiB, but "ABC" with its null needs four.
  EXPECT_THROW(sim::PlaceLegacyString(Sim, 0xFFFF, 0x000E, "ABC"), sim::SimulationError);
}

}  // namespace

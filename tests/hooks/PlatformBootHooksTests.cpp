/** @file
  The boot manager's hook record as the boot manager reads it after the
  driver has started: every byte the driver writes, checked against the
  literal bytes of the shared layout, and every byte it must leave alone.
**/
#include <gtest/gtest.h>

#include <cstring>

#include "core/DriverState.h"
#include "core/PlatformBootHooks.h"
#include "sim/MachineTest.h"
#include "sim/devices/BootManagerHooks.h"
#include "entry/ManageabilityEntry.h"
#include "hooks/FillPlatformBootHooks.h"
#include "BoardPathBytes.h"
#include "hooks/BootOptionRefreshHook.h"
#include "hooks/ConsoleHooks.h"
#include "hotkeys/Hotkeys.h"
#include "hooks/LegacyRomHooks.h"
#include "hooks/MeModeWarnings.h"
#include "hooks/MeQueryHooks.h"

namespace {

using namespace board_paths;

class HookRecord : public sim::MachineTest {
 protected:
  void StartDriver() {
    Sim.Boot();
    sim::RunResult Result = Sim.RunEntryPoint(ManageabilityEntryPoint);
    ASSERT_TRUE(Result.Returned);
  }
  // The bytes of the device path whose address the record holds at Offset.
  Bytes PathAt(uint64_t Address) { return sim::path::Copy(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Address)); }
  // A table of 16-byte entries (path pointer, kind) up to its null entry:
  // the path bytes and the kind of each, then the null entry's kind.
  std::vector<std::pair<Bytes, uint64_t>> TableAt(uint64_t Address) {
    std::vector<std::pair<Bytes, uint64_t>> Entries;
    for (const uint8_t *Entry = reinterpret_cast<const uint8_t *>(Address);; Entry += 16) {
      uint64_t Path = 0, Kind = 0;
      std::memcpy(&Path, Entry, 8);
      std::memcpy(&Kind, Entry + 8, 8);
      if (Path == 0) {
        EXPECT_EQ(Kind, 0u) << "the null entry ending the table has kind 0";
        return Entries;
      }
      Entries.emplace_back(PathAt(Path), Kind);
    }
  }

  sim::BootManagerHooks &Hooks = Sim.Add<sim::BootManagerHooks>();
};

TEST_F(HookRecord, InlinePathsLieBackToBackAtTheirUnalignedOffsets) {
  StartDriver();
  const Bytes UsbKeyboard = {0x03, 0x0F, 0x0B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x01, 0x01, 0x7F, 0xFF, 0x04, 0x00};
  const Bytes Panel = Join({kPciRoot, Pci(0x2, 0x0), {0x02, 0x03, 0x08, 0x00, 0x00, 0x34, 0x01, 0x80}, kEnd});
  EXPECT_EQ(Hooks.RecordBytes(0x00, 15), UsbKeyboard);
  EXPECT_EQ(Hooks.RecordBytes(0x0F, 34), Ps2Keyboard(0));
  EXPECT_EQ(Hooks.RecordBytes(0x31, 30), Panel);
}

TEST_F(HookRecord, SerialTerminalPathIsCopiedAt0x70) {
  StartDriver();
  const Bytes Serial = Join({kPciRoot,
                             Pci(0x1F, 0x0),
                             {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00},
                             // Uart: reserved 0, 115200 baud, 8 bits, parity 1 (none), 1 stop bit.
                             {0x03, 0x0E, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x08, 0x01, 0x01},
                             // VenMsg(PC-ANSI)
                             {0x03, 0x0A, 0x14, 0x00, 0x53, 0x47, 0xC1, 0xE0, 0xBE, 0xF9, 0xD2, 0x11, 0x9A, 0x0C,
                              0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D},
                             kEnd});
  ASSERT_EQ(Serial.size(), 73u);
  EXPECT_EQ(Hooks.RecordBytes(0x70, 73), Serial);
}

TEST_F(HookRecord, ControllerPathsArePointedAt) {
  StartDriver();
  EXPECT_EQ(PathAt(Hooks.Pointer(0x60)), Join({kPciRoot, Pci(0x17, 0x0), kEnd}));
  EXPECT_EQ(PathAt(Hooks.Pointer(0x68)), Join({kPciRoot, Pci(0x1F, 0x6), kEnd}));
}

TEST_F(HookRecord, ConsoleTableListsFourConsolesThenTheNullEntry) {
  StartDriver();
  std::vector<std::pair<Bytes, uint64_t>> Expected = {
      {Join({kPciRoot, Pci(0x2, 0x0), kEnd}), 1}, {Ps2Keyboard(0), 4}, {Ps2Keyboard(1), 4}, {kTouchPanel, 4}};
  EXPECT_EQ(TableAt(Hooks.Pointer(0x50)), Expected);
}

TEST_F(HookRecord, EarlyConnectTableListsTheSataControllerAndTheRootPortDevice) {
  StartDriver();
  std::vector<std::pair<Bytes, uint64_t>> Expected = {
      {Join({kPciRoot, Pci(0x17, 0x0), kEnd}), 0}, {Join({kPciRoot, Pci(0x1D, 0x0), Pci(0x0, 0x0), kEnd}), 0}};
  EXPECT_EQ(TableAt(Hooks.Pointer(0x58)), Expected);
}

TEST_F(HookRecord, GuidValuesAndNoOperationHook) {
  StartDriver();
  const Bytes Guid = {0xF8, 0xB1, 0x58, 0xC3, 0x88, 0x8A, 0xB6, 0x40,
                      0x89, 0xBB, 0x28, 0xEC, 0xD6, 0xED, 0xDB, 0x24};
  EXPECT_EQ(Hooks.RecordBytes(0xE0, 16), Guid);
  EXPECT_EQ(Hooks.RecordBytes(0x100, 1), Bytes{1});
  EXPECT_EQ(Hooks.RecordBytes(0x110, 1), Bytes{3});
  EXPECT_EQ(Hooks.RecordBytes(0x120, 1), Bytes{1});

  auto Notify = reinterpret_cast<EFI_EVENT_NOTIFY>(Hooks.Pointer(0xD0));
  ASSERT_EQ(Notify, &NoOperationHook);
  Notify(nullptr, nullptr);  // the boot manager may signal it at any time
}

// Every hook slot of the record holds a function of the driver.
TEST_F(HookRecord, EachHookSlotHoldsTheDriversFunction) {
  StartDriver();
  const std::vector<std::pair<size_t, uint64_t>> Slots = {
      {0xC0, reinterpret_cast<uint64_t>(&UsbNetworkDriverHook)},
      {0xC8, reinterpret_cast<uint64_t>(&SetupConsoleInputHook)},
      {0xD0, reinterpret_cast<uint64_t>(&NoOperationHook)},
      {0xD8, reinterpret_cast<uint64_t>(&BootOptionRefreshHook)},
      {0xF0, reinterpret_cast<uint64_t>(&ArmHotkeys)},
      {0xF8, reinterpret_cast<uint64_t>(&SetupTextConsoleHook)},
      {0x108, reinterpret_cast<uint64_t>(&InstallFvLegacyRomsHook)},
      {0x118, reinterpret_cast<uint64_t>(&InstallCardLegacyRomsHook)},
      {0x128, reinterpret_cast<uint64_t>(&QuerySetupEntryHook)},
      {0x130, reinterpret_cast<uint64_t>(&ShowMeModeWarningsHook)},
  };
  for (auto [Offset, Function] : Slots) {
    EXPECT_EQ(Hooks.Pointer(Offset), Function) << "offset 0x" << std::hex << Offset;
  }
}

// Gaps between the fields, the boot manager's reserved-description list
// and everything after the shared layout stay as the boot manager left them.
TEST_F(HookRecord, BytesOutsideTheDriversFieldsAreLeftAlone) {
  Hooks.ReservedDescriptions = {u"Windows Boot Manager"};
  StartDriver();
  const std::vector<std::pair<size_t, size_t>> Untouched = {
      {0x4F, 1}, {0xB9, 7}, {0x101, 7}, {0x111, 7}, {0x121, 7}, {0x138, 0x30}, {0x170, 0x10}};
  for (auto [Offset, Size] : Untouched) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << Offset);
    EXPECT_EQ(Hooks.RecordBytes(Offset, Size), Bytes(Size, sim::BootManagerHooks::UNWRITTEN));
  }
  auto *List = reinterpret_cast<RESERVED_DESCRIPTION_LIST *>(Hooks.Pointer(0x168));
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(List->Count, 1u);
  EXPECT_EQ(sim::WideString(List->Descriptions[0]), u"Windows Boot Manager");
}

}  // namespace

// Without the boot manager's record there is nothing to fill; the driver
// starts all the same.
TEST(HookRecordAbsent, DriverStartsWithoutIt) {
  sim::Machine Sim;
  Sim.Boot();
  sim::RunResult Result = Sim.RunEntryPoint(ManageabilityEntryPoint);
  EXPECT_TRUE(Result.Returned);
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_TRUE(sim::ExpectNoLeaks(Sim));
}

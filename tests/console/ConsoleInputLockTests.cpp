/** @file
  The console input lock across boots: applied with its backup, applied
  again with the first backup kept, removed with and without a backup, and
  a power cut after each of its writes, after which ConIn still comes back.
**/
#include "support/ConsolePaths.h"
#include "console/ConsoleInputLock.h"
#include "sim/MachineTest.h"

namespace console_test {
namespace {

// The lock's namespace, as the platform's other drivers know it.
constexpr EFI_GUID kLockGuid = {0xD9AAF1E5, 0xCD14, 0x4312, {0x9C, 0xA4, 0x85, 0xC3, 0x0A, 0xDE, 0x43, 0xE8}};

class ConsoleInputLock : public sim::MachineTest {
 protected:
  // One boot in which the console-ready code applies (Lock) or removes the
  // lock; false when the power went off on the way.
  bool BootAndUpdate(bool Lock) { return BootAndUpdate(Lock ? EmptyDevicePathList : nullptr); }
  bool BootAndUpdate(CONSOLE_LIST_MODIFY Modify) {
    Sim.Boot();
    InitializeFirmwareServices(Sim.DriverImageHandle(), Sim.SystemTable());
    sim::RunResult R = Sim.Run([&] { UpdateConsoleInputLock(&kLockGuid, Modify); });
    // The next boot drops this one's pool: whatever a completed update
    // left allocated is a leak.
    if (R.Returned) {
      EXPECT_TRUE(sim::ExpectNoLeaks(Sim));
    }
    return R.Returned;
  }
  std::optional<Bytes> Stored(const std::u16string &Name, const EFI_GUID &Guid) {
    auto Found = Sim.Variables().Find(Name, Guid);
    return Found ? std::optional<Bytes>(Found->Data) : std::nullopt;
  }
  std::optional<Bytes> ConIn() { return Stored(u"ConIn", gEfiGlobalVariableGuid); }
  std::optional<Bytes> Backup() { return Stored(u"ConInBackup", kLockGuid); }
  std::optional<Bytes> Mark() { return Stored(u"ConInModify", kLockGuid); }
  void PutConIn(const Bytes &List) { Sim.Variables().Put(u"ConIn", gEfiGlobalVariableGuid, 7, List); }
};

TEST_F(ConsoleInputLock, IsAppliedOnceAndRemovedWithTheFirstBackup) {
  const Bytes User = List({kA, kB});
  PutConIn(User);
  ASSERT_TRUE(BootAndUpdate(true));
  EXPECT_EQ(ConIn(), std::nullopt) << "no local keyboard while locked";
  EXPECT_EQ(Backup(), User);
  EXPECT_EQ(Mark(), Bytes{1});
  EXPECT_EQ(Sim.Variables().Find(u"ConInModify", kLockGuid)->Attributes, 7u);
  EXPECT_EQ(Sim.Variables().Find(u"ConInBackup", kLockGuid)->Attributes, 7u);

  // Someone else writes ConIn while the lock holds; applying again changes
  // nothing and keeps the first backup.
  PutConIn(kC);
  uint64_t Writes = Sim.Variables().NonVolatileWrites();
  ASSERT_TRUE(BootAndUpdate(true));
  EXPECT_EQ(Sim.Variables().NonVolatileWrites(), Writes);
  EXPECT_EQ(Backup(), User);
  EXPECT_EQ(ConIn(), kC);

  ASSERT_TRUE(BootAndUpdate(false));
  EXPECT_EQ(ConIn(), User) << "the backup overwrites what was written meanwhile";
  EXPECT_EQ(Backup(), std::nullopt);
  EXPECT_EQ(Mark(), std::nullopt);

  Writes = Sim.Variables().NonVolatileWrites();
  ASSERT_TRUE(BootAndUpdate(false));
  EXPECT_EQ(Sim.Variables().NonVolatileWrites(), Writes) << "no lock, nothing to remove";
  EXPECT_EQ(ConIn(), User);
}

TEST_F(ConsoleInputLock, WithoutAConInKeepsNoBackupAndRemovingDeletesConIn) {
  ASSERT_TRUE(BootAndUpdate(true));
  EXPECT_EQ(Backup(), std::nullopt);
  EXPECT_EQ(Mark(), Bytes{1});
  PutConIn(kC);
  ASSERT_TRUE(BootAndUpdate(false));
  EXPECT_EQ(ConIn(), std::nullopt) << "no backup: the ConIn written meanwhile is deleted";
  EXPECT_EQ(Mark(), std::nullopt);
}

// A modification that puts a list of its own in place of ConIn's: its list
// is written and then freed.
VOID KeepOnlyB(EFI_DEVICE_PATH_PROTOCOL **List, UINTN *Size) {
  *List = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(kB.size(), kB.data()));
  *Size = kB.size();
}

TEST_F(ConsoleInputLock, WritesAndFreesTheListTheModificationBuilt) {
  const Bytes User = List({kA, kB});
  PutConIn(User);
  ASSERT_TRUE(BootAndUpdate(KeepOnlyB));
  EXPECT_EQ(ConIn(), kB);
  EXPECT_EQ(Backup(), User);
  ASSERT_TRUE(BootAndUpdate(false));
  EXPECT_EQ(ConIn(), User);
}

TEST_F(ConsoleInputLock, KeepsAMalformedConInByteForByte) {
  const Bytes Odd = {0x01, 0x01, 0x40, 0x00, 0x00};
  PutConIn(Odd);
  ASSERT_TRUE(BootAndUpdate(true));
  EXPECT_EQ(Backup(), Odd);
  ASSERT_TRUE(BootAndUpdate(false));
  EXPECT_EQ(ConIn(), Odd);
}

// A power cut after each write of applying or removing the lock, then the
// boots that follow with or without the lock: the user's ConIn is never
// lost, and once a boot without the lock has run it is back in place.
struct PowerCut {
  bool WhileApplying;
  uint64_t AfterWrite;  // the write after which the power goes
  bool LockNextBoot;
};

class ConsoleInputLockPowerCut : public ConsoleInputLock, public ::testing::WithParamInterface<PowerCut> {};

TEST_P(ConsoleInputLockPowerCut, NeverLosesConIn) {
  const PowerCut &Cut = GetParam();
  const Bytes User = List({kA, kB});
  PutConIn(User);
  if (!Cut.WhileApplying) {
    ASSERT_TRUE(BootAndUpdate(true));
  }
  Sim.CutPowerAfterNonVolatileWrites(Cut.AfterWrite);
  ASSERT_FALSE(BootAndUpdate(Cut.WhileApplying)) << "the power stays on";
  ASSERT_TRUE(Sim.Resets().back().PowerLoss);
  EXPECT_TRUE(ConIn() == User || Backup() == User) << "ConIn is neither in place nor backed up";

  ASSERT_TRUE(BootAndUpdate(Cut.LockNextBoot));
  EXPECT_TRUE(ConIn() == User || Backup() == User);
  if (Cut.LockNextBoot) {
    ASSERT_TRUE(BootAndUpdate(false));
  }
  EXPECT_EQ(ConIn(), User);
  EXPECT_EQ(Mark(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, ConsoleInputLockPowerCut,
                         ::testing::Values(PowerCut{true, 1, false}, PowerCut{true, 1, true},
                                           PowerCut{true, 2, false}, PowerCut{true, 2, true},
                                           PowerCut{false, 1, false}, PowerCut{false, 1, true},
                                           PowerCut{false, 2, false}, PowerCut{false, 2, true}),
                         [](const auto &Info) {
                           return std::string(Info.param.WhileApplying ? "Applying" : "Removing") + "CutAfterWrite" +
                                  std::to_string(Info.param.AfterWrite) +
                                  (Info.param.LockNextBoot ? "ThenLocked" : "ThenUnlocked");
                         });

// A failing write is a power cut that leaves the boot running: the change
// stops there.
TEST_F(ConsoleInputLock, AFailedBackupLeavesConInAlone) {
  PutConIn(kA);
  Sim.Variables().FailSet(u"ConInBackup", EFI_OUT_OF_RESOURCES, 1);
  ASSERT_TRUE(BootAndUpdate(true));
  EXPECT_EQ(ConIn(), kA);
  EXPECT_EQ(Mark(), std::nullopt);
}

TEST_F(ConsoleInputLock, AFailedRestoreKeepsTheLockForTheNextBoot) {
  PutConIn(kA);
  ASSERT_TRUE(BootAndUpdate(true));
  Sim.Variables().FailSet(u"ConIn", EFI_DEVICE_ERROR, 1);
  ASSERT_TRUE(BootAndUpdate(false));
  EXPECT_EQ(Mark(), Bytes{1});
  EXPECT_EQ(Backup(), kA);
  ASSERT_TRUE(BootAndUpdate(false));
  EXPECT_EQ(ConIn(), kA);
}

// Without its mark the lock would not be known as applied: a mark that
// cannot be written leaves ConIn as it is.
TEST_F(ConsoleInputLock, AFailedMarkLeavesConInAlone) {
  PutConIn(kA);
  Sim.Variables().FailSet(u"ConInModify", EFI_WRITE_PROTECTED, 1);
  ASSERT_TRUE(BootAndUpdate(true));
  EXPECT_EQ(ConIn(), kA);
  EXPECT_EQ(Mark(), std::nullopt);
}

// While the mark stays, the next boot restores from the backup again: a
// mark that cannot be deleted keeps its backup.
TEST_F(ConsoleInputLock, AMarkThatCannotBeDeletedKeepsTheBackup) {
  PutConIn(kA);
  ASSERT_TRUE(BootAndUpdate(true));
  Sim.Variables().FailSet(u"ConInModify", EFI_WRITE_PROTECTED, 1);
  ASSERT_TRUE(BootAndUpdate(false));
  EXPECT_EQ(ConIn(), kA);
  EXPECT_EQ(Mark(), Bytes{1});
  EXPECT_EQ(Backup(), kA);
}

TEST(ConsoleInputLockOutOfPool, NeverLosesConIn) {
  for (bool Applying : {true, false}) {
    SCOPED_TRACE(Applying ? "applying" : "removing");
    sim::ForEachFailingAllocation([&](sim::Machine &M) {
      if (Applying) {
        M.Variables().Put(u"ConIn", gEfiGlobalVariableGuid, 7, kA);
      } else {
        M.Variables().Put(u"ConInBackup", kLockGuid, 7, kA);
        M.Variables().Put(u"ConInModify", kLockGuid, 7, {1});
      }
      M.Boot();
      InitializeFirmwareServices(M.DriverImageHandle(), M.SystemTable());
      UpdateConsoleInputLock(&kLockGuid, Applying ? EmptyDevicePathList : nullptr);
      auto ConIn = M.Variables().Find(u"ConIn", gEfiGlobalVariableGuid);
      auto Backup = M.Variables().Find(u"ConInBackup", kLockGuid);
      EXPECT_TRUE((ConIn && ConIn->Data == kA) || (Backup && Backup->Data == kA));
    });
  }
}

}  // namespace
}  // namespace console_test

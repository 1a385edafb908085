/** @file
  ResetSystem ends a boot from inside driver code (frames built with the
  driver's freestanding flags, so this runs under AddressSanitizer too), and
  the next boot keeps the non-volatile variables and CMOS only.
**/
#include "DriverFrames.h"
#include "core/DriverState.h"
#include "sim/MachineTest.h"
#include "entry/ManageabilityEntry.h"

namespace {

constexpr EFI_GUID Vendor = {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};
constexpr UINT32 NV_BS_RT = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

using ResetTest = sim::MachineTest;

TEST_F(ResetTest, AResetKeepsNonVolatileVariablesAndCmosOnly) {
  Sim.Boot();
  EFI_RUNTIME_SERVICES *RT = Sim.RuntimeServices();
  UINT8 One = 1;
  ASSERT_EQ(RT->SetVariable(u"RestoreBootSettings", &Vendor, NV_BS_RT, 1, &One), EFI_SUCCESS);
  ASSERT_EQ(RT->SetVariable(u"Scratch", &Vendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &One), EFI_SUCCESS);
  Sim.Hardware().WritePort(0x72, 0x6B);
  Sim.Hardware().WritePort(0x73, 0x01);

  sim::RunResult Result = Sim.Run([&] { return ResetFromDriverCode(Sim.SystemTable(), EfiResetWarm); });
  ASSERT_TRUE(Result.Reset.has_value());
  EXPECT_FALSE(Result.Returned);
  EXPECT_EQ(Result.Reset->Type, EfiResetWarm);
  EXPECT_EQ(Result.Reset->Boot, 1u);
  EXPECT_FALSE(Sim.Booted());
  // The block allocated before the reset went with the boot: no leak.
  EXPECT_TRUE(Sim.Leaks().empty());

  Sim.Boot();
  EXPECT_EQ(Sim.BootNumber(), 2u);
  EXPECT_TRUE(Sim.Variables().Exists(u"RestoreBootSettings", Vendor));
  EXPECT_FALSE(Sim.Variables().Exists(u"Scratch", Vendor));
  EXPECT_EQ(Sim.Cmos().Read(0x6B), 0x01);
  EXPECT_EQ(Sim.Trace().Count("ResetSystem"), 1u);
}

TEST_F(ResetTest, AResetFromANotificationUnwindsThroughTheDispatcher) {
  Sim.Boot();
  sim::RunResult Result = Sim.Run([&] { return ResetFromNotification(Sim.SystemTable()); });
  ASSERT_TRUE(Result.Reset.has_value());
  EXPECT_EQ(Result.Reset->Type, EfiResetShutdown);
  Sim.Boot();
  EXPECT_EQ(Sim.Events().CurrentTpl(), TPL_APPLICATION);
  EXPECT_EQ(Sim.Resets().size(), 1u);
}

TEST_F(ResetTest, TheDriverEntryPointRunsOnTheBootedMachine) {
  Sim.Hobs().SetBootMode(BOOT_ON_S5_RESUME);
  Sim.Boot();
  sim::RunResult Result = Sim.RunEntryPoint(ManageabilityEntryPoint);
  ASSERT_TRUE(Result.Returned);
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(gST, Sim.SystemTable());
  EXPECT_EQ(gImageHandle, Sim.DriverImageHandle());
  EXPECT_EQ(gDS, Sim.DxeServices());
  ASSERT_NE(gHobList, nullptr);
  auto *Handoff = static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(gHobList);
  EXPECT_EQ(Handoff->Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(Handoff->BootMode, BOOT_ON_S5_RESUME);
}

}  // namespace

// A power cut after the second flash write: that write is kept, the boot
// ends there, and volatile writes do not count towards it.
TEST_F(ResetTest, APowerCutEndsTheBootAfterTheChosenFlashWrite) {
  Sim.Boot();
  EFI_RUNTIME_SERVICES *RT = Sim.RuntimeServices();
  UINT8 One = 1;
  Sim.CutPowerAfterNonVolatileWrites(2);
  sim::RunResult Result = Sim.Run([&] {
    RT->SetVariable(u"First", &Vendor, NV_BS_RT, 1, &One);
    RT->SetVariable(u"Scratch", &Vendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &One);
    RT->SetVariable(u"Second", &Vendor, NV_BS_RT, 1, &One);
    RT->SetVariable(u"Third", &Vendor, NV_BS_RT, 1, &One);
  });
  ASSERT_TRUE(Result.Reset.has_value());
  EXPECT_TRUE(Result.Reset->PowerLoss);
  Sim.Boot();
  EXPECT_TRUE(Sim.Variables().Exists(u"First", Vendor));
  EXPECT_TRUE(Sim.Variables().Exists(u"Second", Vendor));
  EXPECT_FALSE(Sim.Variables().Exists(u"Third", Vendor));
  EXPECT_FALSE(Sim.Variables().Exists(u"Scratch", Vendor));
  // Disarmed once it has struck.
  RT = Sim.RuntimeServices();
  EXPECT_EQ(RT->SetVariable(u"Third", &Vendor, NV_BS_RT, 1, &One), EFI_SUCCESS);
}

/** @file
  Pool accounting: the leak check catches a leak (the checker itself is
  tested, without failing the suite), blocks handed over are not leaks,
  bad frees are failures, and failure injection fails each allocation in
  turn.
**/
#include <gtest/gtest-spi.h>

#include "DriverFrames.h"
#include "sim/MachineTest.h"

namespace {

constexpr EFI_GUID Published = {0x919383DE, 0xEBAC, 0x4924, {0x01, 0x94, 0x52, 0x59, 0xE0, 0x0D, 0x65, 0x7A}};

using PoolTest = sim::BootedMachineTest;

TEST_F(PoolTest, TheLeakCheckReportsABlockStillAllocated) {
  VOID *Block = nullptr;
  // The lookup is there for its place in the call order: the leak report names the service called
  // before the allocation.
  ASSERT_EQ(BS->LocateProtocol(&Published, nullptr, &Block), EFI_NOT_FOUND);
  ASSERT_EQ(BS->AllocatePool(EfiBootServicesData, 24, &Block), EFI_SUCCESS);
  // The macro passes only if the statement raises exactly one non-fatal failure containing this
  // text, so both silence and a differently worded report fail the test.
  EXPECT_NONFATAL_FAILURE(sim::ExpectNoLeaks(Sim), "allocation #1: 24 bytes from AllocatePool in boot 1, after LocateProtocol");
  BS->FreePool(Block);
  EXPECT_TRUE(sim::ExpectNoLeaks(Sim));
}

TEST_F(PoolTest, BlocksHandedToOtherDriversAreNotLeaksUntilTakenBack) {
  VOID *Table = nullptr;
  ASSERT_EQ(BS->AllocatePool(EfiBootServicesData, 120, &Table), EFI_SUCCESS);
  EFI_HANDLE Handle = nullptr;
  // Once installed as an interface, the block counts as handed over and is left out of the leaks.
  // The configuration table below gets the same treatment.
  ASSERT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &Published, Table, nullptr, nullptr, nullptr), EFI_SUCCESS);
  VOID *Config = nullptr;
  ASSERT_EQ(BS->AllocatePool(EfiBootServicesData, 16, &Config), EFI_SUCCESS);
  ASSERT_EQ(BS->InstallConfigurationTable(&Published, Config), EFI_SUCCESS);
  EXPECT_TRUE(Sim.Leaks().empty());
  EXPECT_EQ(Sim.ConfigurationTable(Published), Config);

  // Freeing a block still in use is a fault of its own.
  EXPECT_NONFATAL_FAILURE(BS->FreePool(Table), "still in use as protocol");
  ASSERT_EQ(BS->UninstallProtocolInterface(Handle, &Published, Table), EFI_SUCCESS);
  // Only Table counts again, since Config is still published. The order matters: a block has to be
  // withdrawn before it is freed.
  EXPECT_EQ(Sim.Leaks().size(), 1u);
  BS->FreePool(Table);
  // Installing a null table removes the entry, which must happen before Config is freed.
  ASSERT_EQ(BS->InstallConfigurationTable(&Published, nullptr), EFI_SUCCESS);
  BS->FreePool(Config);
}

TEST_F(PoolTest, FreeingAnUnknownBlockOrTwiceIsAFailure) {
  VOID *Block = nullptr;
  ASSERT_EQ(BS->AllocatePool(EfiBootServicesData, 8, &Block), EFI_SUCCESS);
  ASSERT_EQ(BS->FreePool(Block), EFI_SUCCESS);
  EXPECT_NONFATAL_FAILURE(BS->FreePool(Block), "not a live pool block");
  int Stack = 0;
  EXPECT_NONFATAL_FAILURE(BS->FreePool(&Stack), "not a live pool block");
}

TEST(PoolInjection, EveryAllocationFailsInTurn) {
  std::vector<EFI_STATUS> Results;
  // The scenario runs once with nothing failing, then once per allocation with that one failing,
  // so three allocations make four runs.
  uint64_t Allocations = sim::ForEachFailingAllocation([&](sim::Machine &M) {
    M.Boot();
    sim::RunResult Result = M.Run([&] { return AllocateAndFree(M.SystemTable(), 3); });
    Results.push_back(Result.Status);
    // The injected-failure count goes into the same list as the status, so each run adds a pair:
    // success with 0 first, then out of resources with 1 three times.
    Results.push_back(M.Pool().Statistics().FailedInjected);
  });
  EXPECT_EQ(Allocations, 3u);
  EXPECT_EQ(Results, (std::vector<EFI_STATUS>{EFI_SUCCESS, 0, EFI_OUT_OF_RESOURCES, 1, EFI_OUT_OF_RESOURCES, 1,
                                              EFI_OUT_OF_RESOURCES, 1}));
}

TEST(PoolInjection, AFailingScenarioReportsWhichAllocationLeaked) {
  // A scenario that forgets its block when the second allocation fails.
  auto Leaky = [](sim::Machine &M) {
    M.Boot();
    EFI_BOOT_SERVICES *BS = M.BootServices();
    VOID *First = nullptr, *Second = nullptr;
    BS->AllocatePool(EfiBootServicesData, 8, &First);
    // When the second allocation is the one failing, this early return leaves First allocated, and
    // the report names it as allocation #1.
    if (EFI_ERROR(BS->AllocatePool(EfiBootServicesData, 8, &Second))) {
      return;
    }
    BS->FreePool(Second);
    BS->FreePool(First);
  };
  EXPECT_NONFATAL_FAILURE(sim::ForEachFailingAllocation(Leaky), "allocation #1: 8 bytes");
}

}  // namespace

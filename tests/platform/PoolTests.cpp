/** @file
  Pool blocks: zeroed and reallocated blocks as the callers expect them,
  the old block freed only when the new one exists.
**/
#include "support/PlatformFixture.h"

namespace {

using PoolTest = PlatformTest;

TEST_F(PoolTest, ZeroPoolIsZeroedAndCopyPoolCopies) {
  // The simulated firmware fills new pool with a pattern, as real pool is
  // not zeroed.
  PoolPtr<UINT8> Zeroed(static_cast<UINT8 *>(AllocateZeroPool(5)));
  ASSERT_TRUE(Zeroed);
  EXPECT_EQ(BytesOf(Zeroed.Get(), 5), (std::vector<UINT8>{0, 0, 0, 0, 0}));
  const UINT8 Source[] = {9, 8, 7};
  PoolPtr<UINT8> Copy(static_cast<UINT8 *>(AllocateCopyPool(sizeof(Source), Source)));
  ASSERT_TRUE(Copy);
  EXPECT_EQ(BytesOf(Copy.Get(), 3), (std::vector<UINT8>{9, 8, 7}));
}

TEST_F(PoolTest, ReallocateCopiesTheSmallerSizeAndFreesTheOldBlock) {
  const UINT8 Source[] = {1, 2, 3, 4, 5, 6};
  VOID *Old = AllocateCopyPool(4, Source);
  ASSERT_NE(Old, nullptr);
  PoolPtr<UINT8> Grown(static_cast<UINT8 *>(ReallocatePool(4, 8, Old)));
  ASSERT_TRUE(Grown);
  EXPECT_EQ(BytesOf(Grown.Get(), 8), (std::vector<UINT8>{1, 2, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(Sim.Pool().Find(Old), nullptr);

  // Shrinking copies only what the new block holds (a longer copy would
  // overrun it, which the sanitizer build reports).
  PoolPtr<UINT8> Shrunk(static_cast<UINT8 *>(ReallocatePool(8, 3, Grown.Release())));
  ASSERT_TRUE(Shrunk);
  EXPECT_EQ(BytesOf(Shrunk.Get(), 3), (std::vector<UINT8>{1, 2, 3}));

  PoolPtr<UINT8> FromNothing(static_cast<UINT8 *>(ReallocatePool(0, 2, nullptr)));
  ASSERT_TRUE(FromNothing);
  EXPECT_EQ(BytesOf(FromNothing.Get(), 2), (std::vector<UINT8>{0, 0}));
}

TEST_F(PoolTest, FailedReallocateKeepsTheOldBlock) {
  const UINT8 Source[] = {1, 2, 3};
  PoolPtr<UINT8> Old(static_cast<UINT8 *>(AllocateCopyPool(sizeof(Source), Source)));
  ASSERT_TRUE(Old);
  FailNextAllocation();
  EXPECT_EQ(ReallocatePool(3, 16, Old.Get()), nullptr);
  ASSERT_NE(Sim.Pool().Find(Old.Get()), nullptr);
  EXPECT_EQ(BytesOf(Old.Get(), 3), (std::vector<UINT8>{1, 2, 3}));
}

}  // namespace

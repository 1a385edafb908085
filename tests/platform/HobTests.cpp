/** @file
  HOB list walking over a list laid out byte by byte: GUID HOBs found in
  order, a GUID HOB too short for its GUID skipped, and a HOB whose length
  cannot move the walk on ending it.
**/
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Uefi.h"

namespace {

constexpr EFI_GUID WANTED = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr EFI_GUID OTHER = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

// A HOB list in 8-byte aligned storage of exactly its size.
class HOB_LIST {
 public:
  size_t Add(UINT16 Type, UINT16 Length, const std::vector<UINT8> &Body) {
    const size_t Offset = Bytes_.size();
    // Room for the header even when Length claims less, kept 8-byte aligned.
    const size_t Room = std::max<size_t>(Length, sizeof(EFI_HOB_GENERIC_HEADER));
    Bytes_.resize(Offset + (Room + 7) / 8 * 8, 0);
    const EFI_HOB_GENERIC_HEADER Header = {Type, Length, 0};
    std::memcpy(Bytes_.data() + Offset, &Header, sizeof(Header));
    std::copy(Body.begin(), Body.end(), Bytes_.begin() + Offset + sizeof(Header));
    return Offset;
  }
  size_t AddGuid(const EFI_GUID &Guid, const std::vector<UINT8> &Data) {
    std::vector<UINT8> Body(sizeof(EFI_GUID));
    std::memcpy(Body.data(), &Guid, sizeof(Guid));
    Body.insert(Body.end(), Data.begin(), Data.end());
    return Add(EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(sizeof(EFI_HOB_GUID_TYPE) + Data.size()), Body);
  }
  // Writes Data at Offset, over what is there.
  void Poke(size_t Offset, const std::vector<UINT8> &Data) { std::copy(Data.begin(), Data.end(), Bytes_.begin() + Offset); }
  // Fixed in place once complete; offsets become pointers.
  const UINT8 *Finish() {
    Add(EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), {});
    Storage_.assign((Bytes_.size() + 7) / 8, 0);
    std::memcpy(Storage_.data(), Bytes_.data(), Bytes_.size());
    return reinterpret_cast<const UINT8 *>(Storage_.data());
  }

 private:
  std::vector<UINT8> Bytes_;
  std::vector<UINT64> Storage_;
};

std::vector<UINT8> PhitBody(EFI_BOOT_MODE BootMode) {
  EFI_HOB_HANDOFF_INFO_TABLE Phit = {};
  Phit.Version = 9;
  Phit.BootMode = BootMode;
  std::vector<UINT8> Body(sizeof(Phit) - sizeof(EFI_HOB_GENERIC_HEADER));
  std::memcpy(Body.data(), reinterpret_cast<UINT8 *>(&Phit) + sizeof(EFI_HOB_GENERIC_HEADER), Body.size());
  return Body;
}

TEST(HobWalk, FindsGuidHobsInOrderAndStopsAtAMalformedHob) {
  HOB_LIST List;
  List.Add(EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), PhitBody(BOOT_ON_S4_RESUME));
  List.AddGuid(OTHER, {1, 2, 3, 4, 5, 6, 7, 8});
  // Too short to hold a GUID: skipped, its missing GUID never read.
  List.Add(EFI_HOB_TYPE_GUID_EXTENSION, 16, {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33});
  const size_t First = List.AddGuid(WANTED, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8});
  const size_t Second = List.AddGuid(WANTED, {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8});
  const size_t Stuck = List.Add(EFI_HOB_TYPE_MEMORY_ALLOCATION, 4, {});  // a length that cannot move on
  List.Poke(Stuck + 4, {0x03, 0x00, 0x04, 0x00});  // bytes after it that would read as a 4-byte HOB
  List.AddGuid(WANTED, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8});  // behind it: unreachable
  const UINT8 *Start = List.Finish();

  VOID *Found = GetNextGuidHob(&WANTED, Start);
  ASSERT_EQ(Found, Start + First);
  EXPECT_EQ(GetGuidHobDataSize(Found), 8u);
  EXPECT_EQ(static_cast<UINT8 *>(GetGuidHobData(Found))[0], 0xA1);

  const UINT8 *AfterFirst = Start + First + 32;
  Found = GetNextGuidHob(&WANTED, AfterFirst);
  ASSERT_EQ(Found, Start + Second);
  EXPECT_EQ(static_cast<UINT8 *>(GetGuidHobData(Found))[7], 0xB8);

  EXPECT_EQ(GetNextGuidHob(&WANTED, Start + Second + 32), nullptr);
  EXPECT_EQ(GetNextGuidHob(&WANTED, nullptr), nullptr);
}

// A GUID HOB too short for its GUID, whose neighbour's header bytes would
// complete the wanted GUID: not a match.
TEST(HobWalk, AGuidIsNotReadPastItsHob) {
  // The last eight bytes are those of the header of the GUID HOB below.
  constexpr EFI_GUID NEAR = {0x11111111, 0x2222, 0x3333, {0x04, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}};
  HOB_LIST List;
  const size_t Short = List.Add(EFI_HOB_TYPE_GUID_EXTENSION, 16, {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33});
  List.AddGuid(OTHER, {1, 2, 3, 4, 5, 6, 7, 8});
  const UINT8 *Start = List.Finish();
  EXPECT_EQ(GetNextGuidHob(&NEAR, Start), nullptr);
  EXPECT_EQ(GetGuidHobDataSize(Start + Short), 0u) << "no data in a HOB shorter than its GUID";
}

TEST(HobWalk, BootModeComesFromTheHandOffTable) {
  HOB_LIST List;
  List.Add(EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), PhitBody(BOOT_IN_RECOVERY_MODE));
  List.AddGuid(WANTED, {7, 7, 7, 7});
  const UINT8 *Start = List.Finish();

  VOID *const Saved = gHobList;
  gHobList = const_cast<UINT8 *>(Start);
  EXPECT_EQ(GetBootModeHob(), BOOT_IN_RECOVERY_MODE);
  VOID *Found = GetFirstGuidHob(&WANTED);
  ASSERT_NE(Found, nullptr);
  EXPECT_EQ(GetGuidHobDataSize(Found), 4u);
  gHobList = nullptr;
  EXPECT_EQ(GetBootModeHob(), BOOT_WITH_FULL_CONFIGURATION);
  EXPECT_EQ(GetFirstGuidHob(&WANTED), nullptr);
  gHobList = Saved;
}

}  // namespace

/** @file
  The cached lookups of the two PCD protocols and boolean token access,
  with the protocols present, missing, and arriving late.
**/
#include "support/ManagementEngineBoard.h"

#include "core/PlatformPcd.h"

namespace {

class PlatformPcd : public ManagementEngineBoard {
 protected:
  // Takes both PCD protocols away before the driver starts, and returns
  // them on request, as a PCD driver dispatched after this one would.
  void WithoutPcdProtocols() {
    M.OnBoot([this](sim::Machine &B) {
      PcdHandle = B.Handles().Handles(&gPcdProtocolGuid).at(0);
      B.Handles().Uninstall(PcdHandle, &gPcdProtocolGuid, B.Pcd().Edk2Protocol());
      B.Handles().Uninstall(PcdHandle, &gEfiPcdProtocolGuid, B.Pcd().PiProtocol());
    });
  }
  void PcdDriverArrives() {
    M.InstallProtocol(nullptr, gPcdProtocolGuid, M.Pcd().Edk2Protocol());
    M.InstallProtocol(nullptr, gEfiPcdProtocolGuid, M.Pcd().PiProtocol());
  }
  uint64_t PcdLookups() {
    uint64_t Count = 0;
    for (const std::string &Arguments : M.Trace().ArgumentsOf("LocateProtocol")) {
      Count += Arguments.find(sim::GuidText(gPcdProtocolGuid)) != std::string::npos ? 1 : 0;
    }
    return Count;
  }
  EFI_HANDLE PcdHandle = nullptr;
};

TEST_F(PlatformPcd, ReadsAndWritesBooleanTokensThroughBothProtocols) {
  M.Pcd().SetBool(PCD_TOKEN_PBA_NOT_FOUND_DIALOG, true);
  M.Pcd().SetBoolEx(gMemoryTypeResetTokenSpaceGuid, PI_PCD_TOKEN_MEMORY_TYPE_COLD_RESET, true);
  M.Pcd().SetBoolEx(gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH, false);
  StartDriverExpectingSuccess();

  EXPECT_TRUE(PcdGetBoolToken(PCD_TOKEN_PBA_NOT_FOUND_DIALOG));
  EXPECT_FALSE(PcdGetBoolToken(PCD_TOKEN_MEMORY_TYPE_UPDATE));
  EXPECT_TRUE(PiPcdGetBoolToken(&gMemoryTypeResetTokenSpaceGuid, PI_PCD_TOKEN_MEMORY_TYPE_COLD_RESET));
  EXPECT_EQ(PcdSetBoolToken(PCD_TOKEN_USB_HOSTS_CONNECTED, TRUE), EFI_SUCCESS);
  EXPECT_EQ(PiPcdSetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH, TRUE), EFI_SUCCESS);
  EXPECT_TRUE(M.Pcd().GetBool(0x128));
  EXPECT_TRUE(M.Pcd().GetBoolEx(gPreBootAuthTokenSpaceGuid, 0x20000022));
}

// OVMF's PCD driver holds neither token space: asking it for one of their
// tokens would fault, so such a token reads FALSE and is not set.
TEST_F(PlatformPcd, ATokenTheDatabaseDoesNotHoldIsNeitherReadNorSet) {
  M.Pcd().SetBoolEx(gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH + 1, true);
  StartDriverExpectingSuccess();
  EXPECT_FALSE(PiPcdGetBoolToken(&gMemoryTypeResetTokenSpaceGuid, PI_PCD_TOKEN_MEMORY_TYPE_COLD_RESET));
  EXPECT_FALSE(PiPcdGetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH));
  EXPECT_EQ(PiPcdSetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH, TRUE), EFI_NOT_FOUND);
  EXPECT_TRUE(M.Pcd().Sets().empty());
  EXPECT_TRUE(M.Pcd().UnknownReads().empty());
}

TEST_F(PlatformPcd, ALookupThatSucceededIsKept) {
  StartDriverExpectingSuccess();
  PcdGetBoolToken(PCD_TOKEN_MEMORY_TYPE_UPDATE);
  const uint64_t Lookups = PcdLookups();
  PcdGetBoolToken(PCD_TOKEN_MEMORY_TYPE_UPDATE);
  PcdSetBoolToken(PCD_TOKEN_USB_HOSTS_CONNECTED, FALSE);
  EXPECT_EQ(PcdLookups(), Lookups);
}

TEST_F(PlatformPcd, WithoutTheProtocolsReadsAreFalseWritesSkippedAndTheLookupIsTriedAgain) {
  M.Pcd().SetBool(PCD_TOKEN_PBA_NOT_FOUND_DIALOG, true);
  M.Pcd().SetBoolEx(gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH, true);
  WithoutPcdProtocols();
  // The keyboard lock at entry finds no protocol to write through.
  AddMeBootRequest().Answer(MeSlot::KEYBOARD_LOCK, true);
  StartDriverExpectingSuccess();

  EXPECT_EQ(GetPcdProtocol(), nullptr);
  EXPECT_EQ(GetPiPcdProtocol(), nullptr);
  EXPECT_FALSE(PcdGetBoolToken(PCD_TOKEN_PBA_NOT_FOUND_DIALOG));
  EXPECT_FALSE(PiPcdGetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH));
  EXPECT_EQ(PcdSetBoolToken(PCD_TOKEN_USB_HOSTS_CONNECTED, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(PiPcdSetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH, FALSE), EFI_NOT_FOUND);
  EXPECT_TRUE(M.Pcd().Sets().empty());

  PcdDriverArrives();
  EXPECT_TRUE(PcdGetBoolToken(PCD_TOKEN_PBA_NOT_FOUND_DIALOG));
  EXPECT_TRUE(PiPcdGetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH));
}

// The token is looked for among all of its space's tokens, however many
// come before it.
TEST_F(PlatformPcd, ATokenAfterManyOthersOfItsSpaceIsFound) {
  for (UINTN Token = 0x20000001; Token <= 0x20000008; Token++) {
    M.Pcd().SetBoolEx(gPreBootAuthTokenSpaceGuid, Token, false);
  }
  M.Pcd().SetBoolEx(gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH, true);
  StartDriverExpectingSuccess();
  EXPECT_TRUE(PiPcdGetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH));
}

EFI_STATUS EFIAPI CannotWalkTokens(const EFI_GUID *, UINTN *) { return EFI_UNSUPPORTED; }

// A PCD driver built without its token lists cannot be walked: its tokens
// are taken as present and read.
TEST_F(PlatformPcd, ADatabaseThatCannotBeWalkedIsTakenToHoldTheToken) {
  M.Pcd().SetBoolEx(gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH, true);
  static EFI_PCD_PROTOCOL Unwalkable;
  M.OnBoot([](sim::Machine &B) {
    EFI_HANDLE Handle = B.Handles().Handles(&gEfiPcdProtocolGuid).at(0);
    Unwalkable = *B.Pcd().PiProtocol();
    Unwalkable.GetNextToken = CannotWalkTokens;
    B.Handles().Uninstall(Handle, &gEfiPcdProtocolGuid, B.Pcd().PiProtocol());
    B.InstallProtocol(nullptr, gEfiPcdProtocolGuid, &Unwalkable);
  });
  StartDriverExpectingSuccess();
  EXPECT_TRUE(PiPcdGetBoolToken(&gPreBootAuthTokenSpaceGuid, PI_PCD_TOKEN_PREBOOT_AUTH_LAUNCH));
}

}  // namespace

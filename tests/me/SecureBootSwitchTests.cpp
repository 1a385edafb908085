/** @file
  The Secure Boot switch around a remote-media boot, boot after boot on one
  machine: off with a mark and a cold reset for the request, back on with
  the mark removed and another cold reset at the first boot without it.
**/
#include "support/ManagementEngineBoard.h"

namespace {

// Not the attributes the driver gives its own variables: it writes the
// setting back with the attributes it found.
constexpr UINT32 kSecureBootAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kMarkAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

class SecureBootSwitch : public ManagementEngineBoard {
 protected:
  sim::AsfServiceStandIn &Asf = AddAsfService().RequestBootOptions();

  void SetSecureBoot(UINT8 Value) { M.Variables().Put(u"SecureBootEnable", gSecureBootEnableGuid, kSecureBootAttributes, {Value}); }
  void SetMark(UINT8 Value) { M.Variables().Put(u"RestoreBootSettings", gRestoreBootSettingsGuid, kMarkAttributes, {Value}); }

  std::optional<sim::Variable> SecureBoot() { return M.Variables().Find(u"SecureBootEnable", gSecureBootEnableGuid); }
  std::optional<sim::Variable> Mark() { return M.Variables().Find(u"RestoreBootSettings", gRestoreBootSettingsGuid); }

  // Boots, runs the entry point and says whether it ended in a cold reset.
  bool BootEndsInColdReset() {
    sim::RunResult Result = StartDriver();
    if (Result.Reset.has_value()) {
      EXPECT_EQ(Result.Reset->Type, EfiResetCold);
      return true;
    }
    EXPECT_TRUE(Result.Returned);
    return false;
  }

  void ExpectSecureBoot(UINT8 Value) {
    ASSERT_TRUE(SecureBoot().has_value());
    EXPECT_EQ(SecureBoot()->Data, sim::Bytes{Value});
    // The setting keeps the attributes it had.
    EXPECT_EQ(SecureBoot()->Attributes, kSecureBootAttributes);
  }
  void ExpectMark() {
    ASSERT_TRUE(Mark().has_value());
    EXPECT_EQ(Mark()->Data, sim::Bytes{1});
    EXPECT_EQ(Mark()->Attributes, kMarkAttributes);
  }
};

TEST_F(SecureBootSwitch, RemoteMediaRequestTurnsSecureBootOffUntilTheFirstBootWithoutIt) {
  SetSecureBoot(1);
  sim::MeBootRequestStandIn &Me = AddMeBootRequest();
  Me.Answer(MeSlot::REMOTE_MEDIA, true);

  SCOPED_TRACE("boot 1: the request arrives with Secure Boot on");
  ASSERT_TRUE(BootEndsInColdReset());
  ExpectSecureBoot(0);
  ExpectMark();

  SCOPED_TRACE("boot 2: the request is still there");
  ASSERT_FALSE(BootEndsInColdReset());
  ExpectSecureBoot(0);
  ExpectMark();

  SCOPED_TRACE("boot 3: the request is gone");
  Me.Answer(MeSlot::REMOTE_MEDIA, false);
  ASSERT_TRUE(BootEndsInColdReset());
  ExpectSecureBoot(1);
  EXPECT_FALSE(Mark().has_value());

  SCOPED_TRACE("boot 4: nothing left to undo");
  ASSERT_FALSE(BootEndsInColdReset());
  ExpectSecureBoot(1);
  EXPECT_EQ(M.Resets().size(), 2u);
}

TEST_F(SecureBootSwitch, EnforcedSecureBootStaysOnAndIsRestoredWhenTheMeStartsEnforcingIt) {
  SetSecureBoot(1);
  sim::MeBootRequestStandIn &Me = AddMeBootRequest();
  Me.Answer(MeSlot::REMOTE_MEDIA, true).Answer(MeSlot::SECURE_BOOT_ENFORCED, true);

  SCOPED_TRACE("an enforced request leaves Secure Boot on");
  ASSERT_FALSE(BootEndsInColdReset());
  ExpectSecureBoot(1);
  EXPECT_FALSE(Mark().has_value());

  SCOPED_TRACE("Secure Boot switched off by an earlier request comes back on once enforced");
  SetSecureBoot(0);
  SetMark(1);
  ASSERT_TRUE(BootEndsInColdReset());
  ExpectSecureBoot(1);
  EXPECT_FALSE(Mark().has_value());
}

struct NoSwitchCase {
  const char *Name;
  std::optional<UINT8> SecureBoot;
  std::optional<UINT8> Mark;
  bool Remote;
};

class SecureBootUnchanged : public SecureBootSwitch, public ::testing::WithParamInterface<NoSwitchCase> {};

TEST_P(SecureBootUnchanged, NoWriteAndNoReset) {
  const NoSwitchCase &Case = GetParam();
  if (Case.SecureBoot) SetSecureBoot(*Case.SecureBoot);
  if (Case.Mark) SetMark(*Case.Mark);
  AddMeBootRequest().Answer(MeSlot::REMOTE_MEDIA, Case.Remote);
  uint64_t WritesBefore = M.Variables().NonVolatileWrites();

  EXPECT_FALSE(BootEndsInColdReset());
  EXPECT_EQ(M.Variables().NonVolatileWrites(), WritesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecureBootUnchanged,
    ::testing::Values(NoSwitchCase{"RequestWithSecureBootAlreadyOff", 0, std::nullopt, true},
                      NoSwitchCase{"RequestWithoutSecureBootSetting", std::nullopt, std::nullopt, true},
                      NoSwitchCase{"MarkWithoutSecureBootSetting", std::nullopt, 1, false},
                      NoSwitchCase{"MarkWhileSecureBootIsOn", 1, 1, false},
                      NoSwitchCase{"MarkOtherThanOne", 0, 2, false},
                      NoSwitchCase{"NoRequestNoMark", 1, std::nullopt, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(SecureBootSwitch, SettingThatCannotBeWrittenLeavesTheMarkAndDoesNotReset) {
  SetSecureBoot(1);
  sim::MeBootRequestStandIn &Me = AddMeBootRequest();
  Me.Answer(MeSlot::REMOTE_MEDIA, true);
  M.Variables().FailSet(u"SecureBootEnable", EFI_WRITE_PROTECTED);

  SCOPED_TRACE("switching off fails: no mark, so no reset loop");
  EXPECT_FALSE(BootEndsInColdReset());
  EXPECT_FALSE(Mark().has_value());

  SCOPED_TRACE("switching back on fails: the mark stays for the next boot");
  SetSecureBoot(0);
  SetMark(1);
  Me.Answer(MeSlot::REMOTE_MEDIA, false);
  EXPECT_FALSE(BootEndsInColdReset());
  ExpectMark();
}

// Without its mark nothing would ever turn Secure Boot back on: a mark that
// cannot be written leaves the setting on and the boot goes on, and so do
// the next boots while the store refuses it.
TEST_F(SecureBootSwitch, MarkThatCannotBeWrittenLeavesSecureBootOnAndDoesNotReset) {
  SetSecureBoot(1);
  AddMeBootRequest().Answer(MeSlot::REMOTE_MEDIA, true);
  M.Variables().FailSet(u"RestoreBootSettings", EFI_OUT_OF_RESOURCES, 2);
  EXPECT_FALSE(BootEndsInColdReset());
  ExpectSecureBoot(1);
  EXPECT_FALSE(Mark().has_value());
  EXPECT_FALSE(BootEndsInColdReset());
  ExpectSecureBoot(1);
  SCOPED_TRACE("the store takes the mark again: the switch goes ahead");
  EXPECT_TRUE(BootEndsInColdReset());
  ExpectSecureBoot(0);
  ExpectMark();
}

// The power fails after each write of the switch in turn; whatever reached
// the store, the boots that follow without the request end with Secure
// Boot on.
class SecureBootPowerLoss : public SecureBootSwitch, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(SecureBootPowerLoss, NeverLeavesSecureBootOff) {
  SetSecureBoot(1);
  sim::MeBootRequestStandIn &Me = AddMeBootRequest();
  Me.Answer(MeSlot::REMOTE_MEDIA, true);
  M.CutPowerAfterNonVolatileWrites(GetParam());
  sim::RunResult Result = StartDriver();
  ASSERT_TRUE(Result.Reset.has_value());
  EXPECT_TRUE(Result.Reset->PowerLoss);
  M.CutPowerAfterNonVolatileWrites(0);
  Me.Answer(MeSlot::REMOTE_MEDIA, false);
  BootEndsInColdReset();
  BootEndsInColdReset();
  ExpectSecureBoot(1);
}

INSTANTIATE_TEST_SUITE_P(AfterEachWrite, SecureBootPowerLoss, ::testing::Values(1u, 2u));

TEST_F(SecureBootSwitch, RunsAtTheFirstRefreshThatObtainsTheAsfRecord) {
  SetSecureBoot(1);
  AddMeBootRequest().Answer(MeSlot::REMOTE_MEDIA, true);
  Asf.Status = EFI_NOT_READY;
  ASSERT_FALSE(BootEndsInColdReset());
  ExpectSecureBoot(1);

  // The boot manager's first question after the ASF service got ready.
  Asf.Status = EFI_SUCCESS;
  sim::RunResult Result = M.Run([&] { return Mgmt().QueryPause(); });
  ASSERT_TRUE(Result.Reset.has_value());
  EXPECT_EQ(Result.Reset->Type, EfiResetCold);
  ExpectSecureBoot(0);
  ExpectMark();
}

}  // namespace

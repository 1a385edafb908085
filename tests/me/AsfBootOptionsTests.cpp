/** @file
  Obtaining the ASF boot options and the ME's answers: what the boot
  manager sees through the manageability protocol when the ME's drivers are
  there, missing, late or failing.
**/
#include "support/ManagementEngineBoard.h"

#include "me/AsfBootOptions.h"

namespace {

using AsfBootOptions = ManagementEngineBoard;

TEST_F(AsfBootOptions, RecordIsFetchedOnceAndReadWhereTheServiceKeepsIt) {
  AddMeBootRequest();
  sim::AsfServiceStandIn &Asf = AddAsfService().RequestBootOptions(0, 0xBEEF);
  StartDriverExpectingSuccess();

  EXPECT_TRUE(Mgmt().IsBootOptionsPresent());
  UINT16 Word = 0;
  EXPECT_TRUE(Mgmt().GetInfo(MGMT_INFO_BOOT_OPTIONS, &Word));
  EXPECT_EQ(Word, 0xBEEF);
  Mgmt().QuerySetup();
  Mgmt().Refresh(nullptr, nullptr);
  EXPECT_EQ(Asf.Calls, 1u);

  // The driver holds the service's record, not a copy of it.
  Asf.Record.SubCommand = 0x00;
  EXPECT_FALSE(Mgmt().IsBootOptionsPresent());
}

TEST_F(AsfBootOptions, WithoutTheMeBootRequestProtocolNothingIsRequested) {
  sim::AsfServiceStandIn &Asf = AddAsfService().RequestBootOptions(0, 0x1234);
  StartDriverExpectingSuccess();

  EXPECT_EQ(RefreshAsfBootOptions(), EFI_NOT_FOUND);
  EXPECT_EQ(Asf.Calls, 0u);
  EXPECT_FALSE(Mgmt().IsBootOptionsPresent());
  UINT16 Word = 0xFFFF;
  EXPECT_TRUE(Mgmt().GetInfo(MGMT_INFO_BOOT_OPTIONS, &Word));
  EXPECT_EQ(Word, 0);
  for (MGMT_QUERY Query : {Mgmt().QueryRemoteMedia, Mgmt().QuerySetup, Mgmt().QueryPause, Mgmt().QueryHotkeyInhibit,
                           Mgmt().QueryFlag9, Mgmt().QueryKeyboardLock, Mgmt().QuerySol}) {
    EXPECT_FALSE(Query());
  }
}

TEST_F(AsfBootOptions, WithoutTheAsfServiceTheRecordCountsAsNoBootOptions) {
  AddMeBootRequest().Answer(MeSlot::PAUSE, true);
  StartDriverExpectingSuccess();

  EXPECT_EQ(RefreshAsfBootOptions(), EFI_NOT_FOUND);
  EXPECT_FALSE(Mgmt().IsBootOptionsPresent());
  UINT16 Word = 0xFFFF;
  Mgmt().GetInfo(MGMT_INFO_BOOT_OPTIONS, &Word);
  EXPECT_EQ(Word, 0);
  // The ME's own answers do not depend on the record.
  EXPECT_TRUE(Mgmt().QueryPause());
}

TEST_F(AsfBootOptions, DriversThatArriveAfterTheEntryAreFoundAtTheNextQuestion) {
  StartDriverExpectingSuccess();
  EXPECT_FALSE(Mgmt().QueryPause());

  // Not machine devices: they appear in this boot only, after the entry.
  sim::MeBootRequestStandIn Me;
  Me.Answer(MeSlot::PAUSE, true);
  sim::AsfServiceStandIn Asf;
  Asf.RequestBootOptions();
  Me.Install(M);
  EXPECT_TRUE(Mgmt().QueryPause());
  // IsBootOptionsPresent reports what the last refresh found; the refresh
  // above found no ASF service yet.
  Asf.Install(M);
  EXPECT_FALSE(Mgmt().IsBootOptionsPresent());
  Mgmt().Refresh(nullptr, nullptr);
  EXPECT_TRUE(Mgmt().IsBootOptionsPresent());
}

TEST_F(AsfBootOptions, AFailedFetchIsTriedAgain) {
  AddMeBootRequest();
  sim::AsfServiceStandIn &Asf = AddAsfService().RequestBootOptions();
  Asf.Status = EFI_DEVICE_ERROR;
  StartDriverExpectingSuccess();
  EXPECT_EQ(RefreshAsfBootOptions(), EFI_DEVICE_ERROR);
  EXPECT_FALSE(Mgmt().IsBootOptionsPresent());

  Asf.Status = EFI_SUCCESS;
  EXPECT_EQ(RefreshAsfBootOptions(), EFI_SUCCESS);
  EXPECT_TRUE(Mgmt().IsBootOptionsPresent());
  EXPECT_EQ(Asf.Calls, 3u);  // entry, the failed refresh, the good one
}

TEST_F(AsfBootOptions, QueriesAreAskedAnewAtEveryCall) {
  sim::MeBootRequestStandIn &Me = AddMeBootRequest();
  AddAsfService().RequestBootOptions();
  StartDriverExpectingSuccess();

  EXPECT_FALSE(Mgmt().QuerySetup());
  Me.Answer(MeSlot::SETUP, true);
  EXPECT_TRUE(Mgmt().QuerySetup());
  // A query that fails answers no.
  Me.Fail(MeSlot::SETUP, EFI_DEVICE_ERROR);
  EXPECT_FALSE(Mgmt().QuerySetup());
}

struct SolCase {
  const char *Name;
  bool Allowed;
  std::optional<UINT8> MebxByte10;  // "MeBiosExtensionSetup" absent when empty
  bool Expected;
};

class SolRequest : public ManagementEngineBoard, public ::testing::WithParamInterface<SolCase> {};

TEST_P(SolRequest, FollowsTheMeAndTheMebxSetting) {
  const SolCase &Case = GetParam();
  AddMeBootRequest().Answer(MeSlot::SOL_ALLOWED, Case.Allowed);
  AddAsfService();
  if (Case.MebxByte10) {
    // 26 bytes as the MEBx stores them; bit 0 of byte 10 allows serial-over-LAN.
    sim::Bytes Setup(26, 0);
    Setup[10] = *Case.MebxByte10;
    M.Variables().Put(u"MeBiosExtensionSetup", gMeBiosExtensionSetupGuid, 7, Setup);
  }
  StartDriverExpectingSuccess();
  EXPECT_EQ(Mgmt().QuerySol(), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SolRequest,
                         ::testing::Values(SolCase{"AllowedNoSetting", true, std::nullopt, true},
                                           SolCase{"NotAllowedNoSetting", false, std::nullopt, false},
                                           SolCase{"AllowedSettingOn", true, 0x01, true},
                                           SolCase{"AllowedSettingOff", true, 0xFE, false},
                                           SolCase{"NotAllowedSettingOn", false, 0x01, false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace

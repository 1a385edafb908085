/** @file
  The services of the boot flow: status codes, the report of a failed
  variable write with its record, the Secure Boot failure dialog and the
  boot-setting lookup.
**/
#include "support/BootFlowMachine.h"
#include "bootsteps/BootSetting.h"
#include "bootsteps/BootStatusCode.h"
#include "bootsteps/SecureBootFailure.h"
#include "core/DriverGuids.h"

namespace boot_test {
namespace {

class BootServices : public BootFlowMachine {};

// The record behind a failed write of "Ab" = {0x11, 0x22}, exactly as a
// status-code listener receives it.
TEST_F(BootServices, FailedWriteIsReportedWithItsRecord) {
  StartDriver();
  Sim.Variables().FailSet(u"Ab", EFI_WRITE_PROTECTED);
  const UINT8 Data[] = {0x11, 0x22};
  EXPECT_EQ(SetVariableAndReport(u"Ab", &gEfiGlobalVariableGuid, 7, sizeof(Data), Data), EFI_WRITE_PROTECTED);

  ASSERT_EQ(Sim.StatusCodes().Reports().size(), 1u);
  const sim::StatusCodeReport &Report = Sim.StatusCodes().Reports()[0];
  EXPECT_EQ(Report.Type, 0x00000002u);
  EXPECT_EQ(Report.Value, 0x03058002u);
  EXPECT_EQ(Report.Instance, 0u);
  ASSERT_TRUE(Report.CallerId.has_value());
  EXPECT_EQ(memcmp(&*Report.CallerId, &gManageabilityDriverGuid, sizeof(EFI_GUID)), 0);
  const Bytes Expected = {
      0x14, 0x00, 0x38, 0x00,                                                                          // header, record size 56
      0xBB, 0x6D, 0xEE, 0xF6, 0x7F, 0xD6, 0xA0, 0x4E, 0x8B, 0x96, 0x6A, 0x71, 0xB1, 0x9D, 0x84, 0xAD,  // record type
      0x61, 0xDF, 0xE4, 0x8B, 0xCA, 0x93, 0xD2, 0x11, 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C,  // vendor GUID
      0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                                  // name size
      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                                  // data size
      0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,                                                  // EFI_WRITE_PROTECTED
      0x07, 0x00, 0x00, 0x00,                                                                          // attributes
      0x00, 0x00, 0x00, 0x00,                                                                          // reserved
      'A', 0x00, 'b', 0x00, 0x00, 0x00,                                                                // name
      0x11, 0x22,                                                                                      // data
  };
  EXPECT_EQ(Report.Data, Expected);
}

// The record tells the attributes asked for, and no data when none was
// handed over, whatever size came with it.
TEST_F(BootServices, TheRecordHoldsTheAttributesAndNoDataForANullBuffer) {
  StartDriver();
  EXPECT_EQ(SetVariableAndReport(u"Ab", &gEfiGlobalVariableGuid, 3, 8, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Sim.StatusCodes().Reports().size(), 1u);
  const Bytes &Data = Sim.StatusCodes().Reports()[0].Data;
  ASSERT_EQ(Data.size(), 20u + 48u + 6u);
  EXPECT_EQ(Bytes(Data.begin() + 44, Data.begin() + 52), (Bytes{0, 0, 0, 0, 0, 0, 0, 0})) << "data size";
  EXPECT_EQ(Bytes(Data.begin() + 60, Data.begin() + 64), (Bytes{3, 0, 0, 0})) << "attributes";
}

// The status-code header's 16-bit size holds the record and the header.
TEST_F(BootServices, ARecordTooLargeForTheHeaderIsNotReported) {
  StartDriver();
  std::vector<UINT8> Record(0xFFFF - 20 + 1, 0x5A);
  EXPECT_EQ(ReportVariableWriteError(Record.data(), Record.size()), EFI_BAD_BUFFER_SIZE);
  Record.pop_back();
  EXPECT_EQ(ReportVariableWriteError(Record.data(), Record.size()), EFI_SUCCESS);
  ASSERT_EQ(Sim.StatusCodes().Reports().size(), 1u);
  EXPECT_EQ(Sim.StatusCodes().Reports()[0].Data.size(), 0xFFFFu);
}

TEST_F(BootServices, SuccessfulWriteReportsNothing) {
  StartDriver();
  const UINT8 Data[] = {1};
  EXPECT_EQ(SetVariableAndReport(u"Ab", &gEfiGlobalVariableGuid, 7, 1, Data), EFI_SUCCESS);
  EXPECT_TRUE(Sim.StatusCodes().Reports().empty());
}

// Above TPL_NOTIFY no pool is taken: the record goes out from a 512-byte
// local buffer, so 492 bytes of record fit and 493 do not.
TEST_F(BootServices, AboveNotifyTheReportUsesTheLocalBuffer) {
  StartDriver();
  const Bytes Fits(492, 0x5A), TooLarge(493, 0x5A);
  EFI_TPL Old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  uint64_t Allocations = Sim.Trace().Count("AllocatePool");
  EFI_STATUS FitStatus = ReportVariableWriteError(Fits.data(), Fits.size());
  EFI_STATUS LargeStatus = ReportVariableWriteError(TooLarge.data(), TooLarge.size());
  uint64_t AllocationsAfter = Sim.Trace().Count("AllocatePool");
  gBS->RestoreTPL(Old);

  EXPECT_EQ(FitStatus, EFI_SUCCESS);
  EXPECT_EQ(LargeStatus, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(AllocationsAfter, Allocations);
  ASSERT_EQ(Sim.StatusCodes().Reports().size(), 1u);
  EXPECT_EQ(Sim.StatusCodes().Reports()[0].Data.size(), 20u + 492u);
}

TEST_F(BootServices, AtNotifyOrBelowTheReportUsesPoolAndFallsBackWithoutIt) {
  StartDriver();
  const Bytes Large(600, 0x5A), Small(16, 0x5A);
  EXPECT_EQ(ReportVariableWriteError(Large.data(), Large.size()), EFI_SUCCESS);
  // TPL_NOTIFY itself still takes pool: a record too large for the local
  // buffer goes out whole.
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  EFI_STATUS AtNotify = ReportVariableWriteError(Large.data(), Large.size());
  gBS->RestoreTPL(Old);
  EXPECT_EQ(AtNotify, EFI_SUCCESS);
  // Without pool the local buffer still carries a record that fits in it.
  Sim.Pool().FailAllocation(Sim.Pool().Attempts() + 1);
  EXPECT_EQ(ReportVariableWriteError(Small.data(), Small.size()), EFI_SUCCESS);
  Sim.Pool().FailAllocation(Sim.Pool().Attempts() + 1);
  EXPECT_EQ(ReportVariableWriteError(Large.data(), Large.size()), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(Sim.StatusCodes().Reports().size(), 3u);
  EXPECT_EQ(Sim.StatusCodes().Reports()[0].Data.size(), 620u);
  EXPECT_EQ(Sim.StatusCodes().Reports()[1].Data.size(), 620u);
  EXPECT_EQ(Sim.StatusCodes().Reports()[2].Data.size(), 36u);
}

TEST_F(BootServices, OnlyProgressAndErrorCodesAreReported) {
  StartDriver();
  EXPECT_EQ(ReportBootStatusCode(EFI_PROGRESS_CODE, 0x03058000, nullptr), EFI_SUCCESS);
  // The protocol is located once and kept.
  uint64_t Lookups = Sim.Trace().Count("LocateProtocol");
  EXPECT_EQ(ReportBootStatusCode(EFI_ERROR_CODE | EFI_ERROR_MINOR, 0x03051002, nullptr), EFI_SUCCESS);
  EXPECT_EQ(ReportBootStatusCode(EFI_DEBUG_CODE, 0x03058000, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Sim.Trace().Count("LocateProtocol"), Lookups);
  EXPECT_EQ(StatusCodes(), (std::vector<std::pair<UINT32, UINT32>>{{0x00000001, 0x03058000}, {0x40000002, 0x03051002}}));
}

// ----- Secure Boot failure dialog -----

class SecureBootDialog : public BootFlowMachine {
 protected:
  sim::MessageDialogStandIn &Dialog = Sim.Add<sim::MessageDialogStandIn>();
  sim::UserInteractionStandIn &Interaction = Sim.Add<sim::UserInteractionStandIn>();
};

TEST_F(SecureBootDialog, WithSecureBootOnTheDialogWaitsForEnterInsideTheBracket) {
  Sim.Variables().Put(u"SecureBoot", gEfiGlobalVariableGuid, 6, {1});
  StartDriver();
  ShowSecureBootFailure();

  ASSERT_EQ(Dialog.Calls.size(), 1u);
  const sim::DialogCall &Call = Dialog.Calls[0];
  EXPECT_EQ(Call.Title, u"Secure Boot");
  EXPECT_EQ(Call.Lines, (std::vector<std::u16string>{u"Selected boot image did not authenticate.",
                                                     u"Please press enter to attempt boot to next device."}));
  EXPECT_TRUE(Call.LineArrayNullTerminated);
  ASSERT_EQ(Call.Keys.size(), 1u);
  EXPECT_EQ(Call.Keys[0].ScanCode, 0);
  EXPECT_EQ(Call.Keys[0].UnicodeChar, 0x000D);
  EXPECT_EQ(Call.Flag1, FALSE);
  EXPECT_EQ(Call.Value, 0u);
  EXPECT_EQ(Call.Flag2, TRUE);
  EXPECT_EQ(Calls({"UserInteraction.Begin", "MessageDialog.Show", "UserInteraction.End"}),
            (std::vector<std::string>{"UserInteraction.Begin", "MessageDialog.Show Secure Boot", "UserInteraction.End"}));
  ASSERT_EQ(Interaction.Calls.size(), 2u);
  EXPECT_EQ(memcmp(&Interaction.Calls[0].second, &gManageabilityDriverGuid, sizeof(EFI_GUID)), 0);
}

TEST_F(SecureBootDialog, WithoutSecureBootNothingIsShown) {
  for (const Bytes &Value : {Bytes{0}, Bytes{2}, Bytes{}}) {
    // SecureBoot is volatile: a restart of the machine drops it, so it is
    // stored once the driver runs.
    StartDriver();
    if (Value.empty()) {
      Sim.Variables().Remove(u"SecureBoot", gEfiGlobalVariableGuid);
    } else {
      Sim.Variables().Put(u"SecureBoot", gEfiGlobalVariableGuid, 6, Value);
    }
    ShowSecureBootFailure();
  }
  EXPECT_TRUE(Dialog.Calls.empty());
  EXPECT_TRUE(Interaction.Calls.empty());
}

// ----- Boot setting -----

TEST_F(BootServices, BootSettingLookupIsCheckedAndKept) {
  StartDriver();
  EXPECT_EQ(LocateBootSettingProtocol(nullptr), EFI_INVALID_PARAMETER);
  BOOT_SETTING_PROTOCOL *Setting = reinterpret_cast<BOOT_SETTING_PROTOCOL *>(1);
  EXPECT_EQ(LocateBootSettingProtocol(&Setting), EFI_NOT_FOUND);
  EXPECT_EQ(Setting, nullptr);
  Sim.Add<sim::BootSettingStandIn>();
  ASSERT_EQ(LocateBootSettingProtocol(&Setting), EFI_SUCCESS);
  EXPECT_NE(Setting, nullptr);
  uint64_t Lookups = Sim.Trace().Count("LocateProtocol");
  BOOT_SETTING_PROTOCOL *Again = nullptr;
  EXPECT_EQ(LocateBootSettingProtocol(&Again), EFI_SUCCESS);
  EXPECT_EQ(Again, Setting);
  EXPECT_EQ(Sim.Trace().Count("LocateProtocol"), Lookups);
}

}  // namespace
}  // namespace boot_test

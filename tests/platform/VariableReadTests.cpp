/** @file
  The allocating variable read: data with a terminator after it, the
  failures reported with nothing left allocated, and a variable rewritten
  between the size query and the read.
**/
#include "support/PlatformFixture.h"

namespace {

constexpr EFI_GUID VENDOR = {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};

using VariableReadTest = PlatformTest;

TEST_F(VariableReadTest, ReadsDataAttributesAndATerminator) {
  // A string stored without its null, as some writers do.
  Sim.Variables().Put(u"QV_Name", VENDOR, 7, {'A', 0, 'B', 0});
  VOID *Value = nullptr;
  UINTN Size = 0;
  UINT32 Attributes = 0;
  ASSERT_EQ(ReadVariableToPool(u"QV_Name", &VENDOR, &Value, &Size, &Attributes), EFI_SUCCESS);
  PoolPtr<CHAR16> Owner(static_cast<CHAR16 *>(Value));
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Attributes, 7u);
  EXPECT_EQ(StrLen(Owner.Get()), 2u);
  EXPECT_EQ(StrCmp(Owner.Get(), u"AB"), 0);
}

TEST_F(VariableReadTest, AttributesAreTheStoredOnes) {
  Sim.Variables().Put(u"QV_Setting", VENDOR, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, {1});
  VOID *Value = nullptr;
  UINTN Size = 0;
  UINT32 Attributes = 0;
  ASSERT_EQ(ReadVariableToPool(u"QV_Setting", &VENDOR, &Value, &Size, &Attributes), EFI_SUCCESS);
  FreePool(Value);
  EXPECT_EQ(Attributes, 3u);
}

TEST_F(VariableReadTest, FailuresLeaveNothing) {
  Sim.Variables().Put(u"Present", VENDOR, 3, {1, 2, 3});
  struct ROW {
    const char *Name;
    const CHAR16 *Variable;
    bool FailAllocation;
    EFI_STATUS Expected;
  };
  const ROW Rows[] = {
      {"absent", u"Absent", false, EFI_NOT_FOUND},
      {"out of memory", u"Present", true, EFI_OUT_OF_RESOURCES},
  };
  for (const ROW &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    if (Row.FailAllocation) {
      FailNextAllocation();
    }
    VOID *Value = reinterpret_cast<VOID *>(1);
    UINTN Size = 99;
    EXPECT_EQ(ReadVariableToPool(Row.Variable, &VENDOR, &Value, &Size), Row.Expected);
    EXPECT_EQ(Value, nullptr);
    EXPECT_EQ(Size, 0u);
  }
}

// A GetVariable that lets the variable grow right after each size query, as
// if a notification had rewritten it in between.
class GrowingVariableTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Active = this;
    Shim = *gRT;
    Shim.GetVariable = &GetVariableThatGrows;
    gRT = &Shim;
  }
  void TearDown() override {
    gRT = Sim.RuntimeServices();
    Active = nullptr;
    PlatformTest::TearDown();
  }

  static EFI_STATUS EFIAPI GetVariableThatGrows(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                                                UINTN *DataSize, VOID *Data) {
    const EFI_STATUS Status = Active->Sim.RuntimeServices()->GetVariable(Name, Guid, Attributes, DataSize, Data);
    if (*DataSize != 0 && Data == nullptr && Active->GrowthsLeft > 0) {
      Active->GrowthsLeft--;
      Active->Content.push_back(static_cast<UINT8>(Active->Content.size()));
      Active->Sim.Variables().Put(u"Growing", VENDOR, 3, Active->Content);
    }
    return Status;
  }

  static inline GrowingVariableTest *Active = nullptr;
  EFI_RUNTIME_SERVICES Shim = {};
  int GrowthsLeft = 0;
  std::vector<UINT8> Content = {0, 1, 2};
};

TEST_F(GrowingVariableTest, RetriesOnceWhenTheSizeChanges) {
  Sim.Variables().Put(u"Growing", VENDOR, 3, Content);
  GrowthsLeft = 1;
  VOID *Value = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(ReadVariableToPool(u"Growing", &VENDOR, &Value, &Size), EFI_SUCCESS);
  PoolPtr<UINT8> Owner(static_cast<UINT8 *>(Value));
  EXPECT_EQ(BytesOf(Owner.Get(), Size), (std::vector<UINT8>{0, 1, 2, 3}));

  // Growing again after the retry's query too: given up, nothing leaked.
  GrowthsLeft = 2;
  EXPECT_EQ(ReadVariableToPool(u"Growing", &VENDOR, &Value, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Value, nullptr);
  EXPECT_EQ(Size, 0u);
}

}  // namespace

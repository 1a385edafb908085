/** @file
  The variable services' rules, through the runtime services table.
**/
#include "sim/MachineTest.h"

namespace {

// The namespace for most variables here; a variable is identified by its name and this GUID
// together.
constexpr EFI_GUID Vendor = {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};
constexpr UINT32 NV_BS_RT = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Without the non-volatile bit a variable does not reach flash, which the write counts below rely
// on.
constexpr UINT32 BS_ONLY = EFI_VARIABLE_BOOTSERVICE_ACCESS;

class VariableTest : public sim::BootedMachineTest {
 protected:
  EFI_STATUS Set(const CHAR16 *Name, UINT32 Attributes, const sim::Bytes &Data) {
    // Empty data becomes size 0 with a null pointer, which SetVariable treats as a deletion unless
    // it is an append.
    return RT->SetVariable(Name, &Vendor, Attributes, Data.size(), Data.empty() ? nullptr : Data.data());
  }
};

TEST_F(VariableTest, ShortBufferGetsTheSizeNeededAndTheDataIsUntouched) {
  ASSERT_EQ(Set(u"QV_BootOptions", NV_BS_RT, {0x01, 0x02, 0x03, 0x04, 0x05}), EFI_SUCCESS);
  // The 0xEE filler makes a stray write visible, both in the refused read and behind the data of
  // the successful one.
  UINT8 Buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  UINTN Size = 4;
  UINT32 Attributes = 0;
  EXPECT_EQ(RT->GetVariable(u"QV_BootOptions", &Vendor, &Attributes, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Buffer[0], 0xEE);
  // The usual way to ask for a size: length 0 and no buffer.
  Size = 0;
  EXPECT_EQ(RT->GetVariable(u"QV_BootOptions", &Vendor, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  // Size is both input and output. It holds 5 from the last call and must be set to the buffer's
  // capacity again; the read then lowers it from 8 to the actual 5.
  Size = sizeof Buffer;
  ASSERT_EQ(RT->GetVariable(u"QV_BootOptions", &Vendor, &Attributes, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Attributes, NV_BS_RT);
  // Six bytes are compared for five of data: the sixth must still be filler.
  EXPECT_EQ(sim::Bytes(Buffer, Buffer + 6), (sim::Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0xEE}));
  EXPECT_EQ(RT->GetVariable(u"Missing", &Vendor, nullptr, &Size, Buffer), EFI_NOT_FOUND);
}

TEST_F(VariableTest, AttributeRulesOfSetVariable) {
  ASSERT_EQ(Set(u"BootOrder", NV_BS_RT, {0x01, 0x00}), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Gone", NV_BS_RT, {0x01}), EFI_SUCCESS);
  struct Row {
    const char *Name;
    const CHAR16 *Variable;
    UINT32 Attributes;
    sim::Bytes Data;
    EFI_STATUS Expected;
  } Rows[] = {
      {"rewrite with other attributes", u"BootOrder", BS_ONLY, {0x02, 0x00}, EFI_INVALID_PARAMETER},
      {"deletion naming other attributes", u"BootOrder", BS_ONLY, {}, EFI_INVALID_PARAMETER},
      {"runtime access without boot-services access", u"New", EFI_VARIABLE_RUNTIME_ACCESS, {1}, EFI_INVALID_PARAMETER},
      {"deleting a variable that is not there", u"Missing", NV_BS_RT, {}, EFI_NOT_FOUND},
      {"deleting by no access attributes, missing", u"Missing", 0, {1}, EFI_NOT_FOUND},
      {"no access attributes delete whatever the others", u"Gone", EFI_VARIABLE_NON_VOLATILE, {1}, EFI_SUCCESS},
      {"empty name", u"", NV_BS_RT, {1}, EFI_INVALID_PARAMETER},
      {"authenticated write", u"Auth", NV_BS_RT | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, {1}, EFI_UNSUPPORTED},
      {"append adds to the data", u"BootOrder", NV_BS_RT | EFI_VARIABLE_APPEND_WRITE, {0x03, 0x00}, EFI_SUCCESS},
  };
  // The rows share one store and run in order. The refused writes to BootOrder must leave 01 00 in
  // place, because the last row appends 03 00 to it.
  for (const Row &R : Rows) {
    SCOPED_TRACE(R.Name);
    EXPECT_EQ(Set(R.Variable, R.Attributes, R.Data), R.Expected);
  }
  EXPECT_EQ(Sim.Variables().Find(u"BootOrder", Vendor)->Data, (sim::Bytes{0x01, 0x00, 0x03, 0x00}));
  EXPECT_FALSE(Sim.Variables().Exists(u"New", Vendor));
  // Deletion by size 0 with its own attributes, and by attributes 0.
  ASSERT_EQ(Set(u"Other", BS_ONLY, {7}), EFI_SUCCESS);
  EXPECT_EQ(Set(u"BootOrder", NV_BS_RT, {}), EFI_SUCCESS);
  EXPECT_EQ(RT->SetVariable(u"Other", &Vendor, 0, 0, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Sim.Variables().All().empty());
  // BootOrder: create, append, delete, and Gone: create, delete reached
  // flash; Other is volatile.
  EXPECT_EQ(Sim.Variables().NonVolatileWrites(), 5u);
  // Creation, append and deletion make three; the two refused calls on BootOrder are not counted.
  EXPECT_EQ(Sim.Variables().NonVolatileWritesOf(u"BootOrder"), 3u);
}

TEST_F(VariableTest, InjectedReadFailureReadsNothingForItsCount) {
  ASSERT_EQ(Set(u"BootNext", NV_BS_RT, {1, 0}), EFI_SUCCESS);
  // The count of 1 limits the fault to the next read, so the second read succeeds without any
  // clean-up.
  Sim.Variables().FailGet(u"BootNext", EFI_DEVICE_ERROR, 1);
  UINT8 Data[2] = {0xEE, 0xEE};
  UINTN Size = sizeof Data;
  UINT32 Attributes = 0;
  EXPECT_EQ(RT->GetVariable(u"BootNext", &Vendor, &Attributes, &Size, Data), EFI_DEVICE_ERROR);
  EXPECT_EQ(Data[0], 0xEE);
  EXPECT_EQ(RT->GetVariable(u"BootNext", &Vendor, &Attributes, &Size, Data), EFI_SUCCESS);
  EXPECT_EQ(Data[0], 1);
}

TEST_F(VariableTest, InjectedFailureAndNameEnumeration) {
  Sim.Variables().FailSet(u"BootNext", EFI_DEVICE_ERROR, 1);
  EXPECT_EQ(Set(u"BootNext", NV_BS_RT, {1, 0}), EFI_DEVICE_ERROR);
  // An injected write failure leaves nothing behind, so the retry below creates the variable
  // afresh.
  EXPECT_FALSE(Sim.Variables().Exists(u"BootNext", Vendor));
  EXPECT_EQ(Set(u"BootNext", NV_BS_RT, {1, 0}), EFI_SUCCESS);
  // Three bytes are the two letters and the terminator. The other GUID makes the enumeration cross
  // namespaces.
  ASSERT_EQ(RT->SetVariable(u"Lang", &gEfiGlobalVariableGuid, BS_ONLY, 3, "en"), EFI_SUCCESS);

  std::vector<std::string> Names;
  // An empty name starts the enumeration. After that, each call needs the previous name and GUID
  // unchanged to find its successor.
  CHAR16 Name[64] = {0};
  EFI_GUID Guid{};
  UINTN Size = sizeof Name;
  while (RT->GetNextVariableName(&Size, Name, &Guid) == EFI_SUCCESS) {
    Names.push_back(sim::Utf8(Name) + "/" + sim::GuidText(Guid));
    // The call has replaced Size with the length of the name returned; left like that, a longer
    // name next would be refused and end the loop early.
    Size = sizeof Name;
  }
  EXPECT_EQ(Names, (std::vector<std::string>{"BootNext/" + sim::GuidText(Vendor), "Lang/EfiGlobalVariable"}));
  CHAR16 Small[2] = {0};
  Size = sizeof Small;
  // Small has room for 4 bytes, while "BootNext" needs 18: eight characters and the terminator,
  // two bytes each.
  EXPECT_EQ(RT->GetNextVariableName(&Size, Small, &Guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(u"BootNext"));

  UINT64 Maximum = 0, Remaining = 0, Largest = 0;
  ASSERT_EQ(RT->QueryVariableInfo(NV_BS_RT, &Maximum, &Remaining, &Largest), EFI_SUCCESS);
  // BootNext is still stored, so some of the non-volatile space must be in use.
  EXPECT_LT(Remaining, Maximum);
  EXPECT_EQ(RT->QueryVariableInfo(0, &Maximum, &Remaining, &Largest), EFI_INVALID_PARAMETER);
}

}  // namespace

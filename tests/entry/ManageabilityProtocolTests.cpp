/** @file
  The manageability protocol as its callers index it: fifteen slots in a
  fixed order with no interface pointer, the terminal paths handed out by
  GetInfo byte for byte, the serial-device test, and the boot events.
**/
#include "support/ManagementEngineBoard.h"

#include "core/DriverGuids.h"
#include "entry/ManageabilityProtocolTable.h"

namespace {

using ManageabilityProtocol = ManagementEngineBoard;

// The table as a peer sees it: an array of fifteen code pointers.
using RawSlots = VOID *const[15];
// Views the protocol structure in place as an array, without a copy. This holds only while the
// structure is nothing but fifteen pointer-sized members; the size check in the first test below
// guards that.
const RawSlots &Slots(const MANAGEABILITY_PROTOCOL &Protocol) { return reinterpret_cast<const RawSlots &>(Protocol); }

template <typename Function>
Function SlotAs(const MANAGEABILITY_PROTOCOL &Protocol, unsigned Slot) {
  // Nothing checks that Function matches the slot. The caller must name the signature that belongs
  // to the index, such as MGMT_GET_INFO for 1, or the call passes the wrong arguments.
  return reinterpret_cast<Function>(Slots(Protocol)[Slot]);
}

TEST_F(ManageabilityProtocol, IsTheDriversConstantTableOnItsImageHandle) {
  AddMeBootRequest();
  AddAsfService();
  StartDriverExpectingSuccess();
  EXPECT_EQ(&Mgmt(), &gManageabilityProtocol);
  EXPECT_EQ(sizeof(MANAGEABILITY_PROTOCOL), 15 * sizeof(VOID *));
  // Comparing the whole list of handles also rules out a second copy of the protocol on another
  // handle.
  EXPECT_EQ(M.Handles().Handles(&gManageabilityProtocolGuid), std::vector<EFI_HANDLE>{M.DriverImageHandle()});
  // Slot 0 ignores both of its arguments.
  EXPECT_EQ(SlotAs<MGMT_REFRESH>(Mgmt(), 0)(nullptr, nullptr), EFI_SUCCESS);
}

// One row ties a single request to the table index that must report it. MeSlot and MgmtSlot count
// in different tables, so the two numbers must not be mixed up.
struct QuerySlotCase {
  const char *Name;
  unsigned MeSlot;    // the ME query answered TRUE (0: none; the ASF record says boot options)
  unsigned MgmtSlot;  // the one manageability slot that answers TRUE
};

class QuerySlot : public ManagementEngineBoard, public ::testing::WithParamInterface<QuerySlotCase> {};

// Exactly one thing is requested; exactly the slot that reports it, counted
// from the start of the table, answers TRUE.
TEST_P(QuerySlot, AnswersTrueOnlyInItsOwnSlot) {
  const QuerySlotCase &Case = GetParam();
  sim::MeBootRequestStandIn &Me = AddMeBootRequest();
  sim::AsfServiceStandIn &Asf = AddAsfService();
  // No ME query stands behind slot 3, so its case leaves the ME silent and puts the request in the
  // ASF record.
  if (Case.MeSlot == 0) {
    Asf.RequestBootOptions();
  } else {
    Me.Answer(Case.MeSlot, true);
  }
  // The request must be in place before this. Slot 3 is the first one asked and does not refresh,
  // so its TRUE can come only from what the entry point read.
  StartDriverExpectingSuccess();
  // Slots 3 to 10 share the MGMT_QUERY signature without arguments. Slots 1, 2 and 11 are called
  // through other types and would be miscalled here.
  for (unsigned Slot = 3; Slot <= 10; Slot++) {
    EXPECT_EQ(SlotAs<MGMT_QUERY>(Mgmt(), Slot)(), Slot == Case.MgmtSlot ? TRUE : FALSE) << "slot " << Slot;
  }
}

// The expected slots run from 3 to 10 without a gap, so each slot the loop asks is the TRUE one in
// one case and must be FALSE in the other seven.
INSTANTIATE_TEST_SUITE_P(Slots, QuerySlot,
                         ::testing::Values(QuerySlotCase{"BootOptionsPresent", 0, 3},
                                           QuerySlotCase{"RemoteMedia", sim::MeBootRequestStandIn::REMOTE_MEDIA, 4},
                                           QuerySlotCase{"Setup", sim::MeBootRequestStandIn::SETUP, 5},
                                           QuerySlotCase{"Pause", sim::MeBootRequestStandIn::PAUSE, 6},
                                           QuerySlotCase{"HotkeyInhibit", sim::MeBootRequestStandIn::HOTKEY_INHIBIT, 7},
                                           QuerySlotCase{"Flag9", sim::MeBootRequestStandIn::FLAG9, 8},
                                           QuerySlotCase{"KeyboardLock", sim::MeBootRequestStandIn::KEYBOARD_LOCK, 9},
                                           QuerySlotCase{"Sol", sim::MeBootRequestStandIn::SOL_ALLOWED, 10}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(ManageabilityProtocol, InfoAndEventSlotsSitAt1And2) {
  AddMeBootRequest();
  AddAsfService().RequestBootOptions(0, 0x0A0B);
  StartDriverExpectingSuccess();
  // Starts at zero, so 0x0A0B, the second argument given to RequestBootOptions, can have come only
  // from slot 1.
  UINT16 Word = 0;
  EXPECT_TRUE(SlotAs<MGMT_GET_INFO>(Mgmt(), 1)(MGMT_INFO_BOOT_OPTIONS, &Word));
  EXPECT_EQ(Word, 0x0A0B);
  EXPECT_TRUE(SlotAs<MGMT_NOTIFY_BOOT_EVENT>(Mgmt(), 2)(MGMT_EVENT_SOL_CONNECTING));
  EXPECT_EQ(M.Handles().Handles(&gSolConsoleMarkerGuid).size(), 1u);
}

// PciRoot(0)/Pci(0x16,0x3)/Uart(115200,8,N,1)/VenMsg(terminal)/End.
sim::Bytes SolTerminalPathBytes(std::initializer_list<UINT8> TerminalGuid) {
  // TerminalGuid must hold exactly 16 bytes: the last node here gives its length as 0x14, which is
  // its 4-byte header plus the GUID appended below. Another count would put the end node where a
  // parser does not look for it.
  sim::Bytes Path = {
      0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,
      0x01, 0x01, 0x06, 0x00, 0x03, 0x16,
      0x03, 0x0E, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x01, 0x01,
      0x03, 0x0A, 0x14, 0x00,
  };
  Path.insert(Path.end(), TerminalGuid);
  Path.insert(Path.end(), {0x7F, 0xFF, 0x04, 0x00});
  return Path;
}

// The GUIDs are in memory order, with the first three fields little-endian, so they do not read
// like the printed form.
const sim::Bytes kVt100PlusPath = SolTerminalPathBytes(
    {0x0B, 0xC7, 0xAE, 0x7B, 0xE0, 0x57, 0x76, 0x4C, 0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43});
const sim::Bytes kPcAnsiPath = SolTerminalPathBytes(
    {0x53, 0x47, 0xC1, 0xE0, 0xBE, 0xF9, 0xD2, 0x11, 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D});

// An empty MeOptions means the variable does not exist at all, which is a different case from one
// whose byte 1 is zero.
struct TerminalCase {
  const char *Name;
  std::optional<sim::Bytes> MeOptions;
  bool Vt100Plus;
};

class TerminalPath : public ManagementEngineBoard, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalPath, FollowsMeOptionsByte1) {
  if (GetParam().MeOptions) {
    // Written before the driver starts, so the case does not depend on whether the driver reads
    // the variable at entry or in GetInfo. Attributes 7 are non-volatile with boot-service and
    // runtime access.
    M.Variables().Put(u"MeOptions", gPlatformVendorGuid, 7, *GetParam().MeOptions);
  }
  StartDriverExpectingSuccess();
  // GetInfo stores a pointer through the caller's pointer, so the address of Path is passed and
  // not a buffer for the path itself.
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_TRUE(Mgmt().GetInfo(MGMT_INFO_TERMINAL_PATH, &Path));
  ASSERT_NE(Path, nullptr);
  const sim::Bytes &Expected = GetParam().Vt100Plus ? kVt100PlusPath : kPcAnsiPath;
  // The returned path carries no size, so the expected one sets how much is read. Both expected
  // paths are equally long and differ only in the terminal GUID, so a wrong choice shows up as a
  // mismatch.
  EXPECT_EQ(sim::Bytes(reinterpret_cast<UINT8 *>(Path), reinterpret_cast<UINT8 *>(Path) + Expected.size()), Expected);
  // A constant of the driver, not a pool block for the caller to free.
  EXPECT_EQ(M.Pool().Containing(Path), nullptr);
}

// "MeOptions" is 42 bytes; byte 1 selects the terminal.
sim::Bytes MeOptions(UINT8 Byte1, size_t Size = 42) {
  // Size must be at least 2, because byte 1 is written without a check.
  sim::Bytes Options(Size, 0);
  Options[1] = Byte1;
  return Options;
}

// Byte 1 counts as set for any non-zero value tried: 0x80 selects VT100+ just as 1 does. At 43
// bytes the same byte 1 is ignored, and the result is the PC-ANSI path, as with no variable.
INSTANTIATE_TEST_SUITE_P(Cases, TerminalPath,
                         ::testing::Values(TerminalCase{"NoMeOptions", std::nullopt, false},
                                           TerminalCase{"Byte1Set", MeOptions(1), true},
                                           TerminalCase{"Byte1Other", MeOptions(0x80), true},
                                           TerminalCase{"Byte1Clear", MeOptions(0), false},
                                           TerminalCase{"LargerThanTheSetting", MeOptions(1, 43), false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// With PciIo false no device is built, and the location and its status have no effect.
struct SolDeviceCase {
  const char *Name;
  bool PciIo;
  UINTN Segment, Bus, Device, Function;
  EFI_STATUS LocationStatus;
  UINTN Expected;
};

class SolDevice : public ManagementEngineBoard, public ::testing::WithParamInterface<SolDeviceCase> {};

TEST_P(SolDevice, IsTheMeSerialFunctionOnAnySegmentAndBus) {
  const SolDeviceCase &Case = GetParam();
  sim::PciDevice *Function = nullptr;
  if (Case.PciIo) {
    Function = &M.Add<sim::PciDevice>(sim::PciFunction{.Name = "function",
                                                       .Device = static_cast<UINT8>(Case.Device),
                                                       .Function = static_cast<UINT8>(Case.Function),
                                                       .Segment = static_cast<UINT16>(Case.Segment),
                                                       .Bus = static_cast<UINT8>(Case.Bus)});
    if (EFI_ERROR(Case.LocationStatus)) {
      Function->LocationFailure = Case.LocationStatus;
    }
  }
  StartDriverExpectingSuccess();
  // The case without PCI I/O still passes a real handle, so it tests a missing protocol and not a
  // null controller.
  EFI_HANDLE Controller = Function != nullptr ? Function->Handle() : M.CreateHandle("no PCI I/O");
  // Data goes both ways: it holds the controller handle on the way in and is overwritten with 1 or
  // 0 as the answer.
  UINTN Data = reinterpret_cast<UINTN>(Controller);
  // The return value is TRUE even where the answer is 0. It says that the info type is known; the
  // verdict is in Data alone.
  EXPECT_TRUE(Mgmt().GetInfo(MGMT_INFO_IS_SOL_DEVICE, &Data));
  EXPECT_EQ(Data, Case.Expected);
}

// LocationFails uses the same device and function as MeSerial, so only the failing location query
// turns its 1 into 0.
INSTANTIATE_TEST_SUITE_P(Cases, SolDevice,
                         ::testing::Values(SolDeviceCase{"MeSerial", true, 0, 0, 0x16, 3, EFI_SUCCESS, 1},
                                           SolDeviceCase{"OtherSegmentAndBus", true, 1, 5, 0x16, 3, EFI_SUCCESS, 1},
                                           SolDeviceCase{"OtherFunction", true, 0, 0, 0x16, 2, EFI_SUCCESS, 0},
                                           SolDeviceCase{"OtherDevice", true, 0, 0, 0x1F, 3, EFI_SUCCESS, 0},
                                           SolDeviceCase{"LocationFails", true, 0, 0, 0x16, 3, EFI_DEVICE_ERROR, 0},
                                           SolDeviceCase{"NoPciIo", false, 0, 0, 0, 0, EFI_SUCCESS, 0}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(ManageabilityProtocol, UnknownInfoTypesLeaveTheDataUntouched) {
  StartDriverExpectingSuccess();
  for (UINTN Type : {UINTN{0}, UINTN{4}, UINTN{0xFFFF}}) {
    // No byte of the pattern is zero, so a stray write of zeros would show at any width.
    UINT64 Data = 0x5A5A5A5A5A5A5A5A;
    EXPECT_FALSE(Mgmt().GetInfo(Type, &Data)) << "type " << Type;
    EXPECT_EQ(Data, 0x5A5A5A5A5A5A5A5Aull);
  }
}

TEST_F(ManageabilityProtocol, BootEventsOneToFourAreKnown) {
  StartDriverExpectingSuccess();
  // 0 and 5 lie directly on either side of the known range and catch a bound that is off by one.
  const std::vector<std::pair<UINTN, bool>> Events = {{0, false}, {1, true}, {2, true}, {3, true}, {4, true},
                                                      {5, false}, {0x100, false}};
  for (auto [Event, Known] : Events) {
    EXPECT_EQ(Mgmt().NotifyBootEvent(Event), Known ? TRUE : FALSE) << "event " << Event;
  }
}

TEST_F(ManageabilityProtocol, EachSolConnectEventLeavesAMarkerOnANewHandle) {
  StartDriverExpectingSuccess();
  Mgmt().NotifyBootEvent(MGMT_EVENT_SOL_CONNECTING);
  Mgmt().NotifyBootEvent(MGMT_EVENT_SOL_CONNECTING);
  std::vector<EFI_HANDLE> Markers = M.Handles().Handles(&gSolConsoleMarkerGuid);
  ASSERT_EQ(Markers.size(), 2u);
  EXPECT_NE(Markers[0], Markers[1]);
  EXPECT_NE(Markers[0], M.DriverImageHandle());
  // The marker has no interface behind it. Its presence in the handle database is the whole
  // message, so a lookup has to go by handle and not by a non-null pointer.
  EXPECT_EQ(M.Handles().Interface(Markers[0], gSolConsoleMarkerGuid), nullptr);
}

TEST_F(ManageabilityProtocol, BootOptionsPresentReportsTheLastRefreshWithoutRefreshing) {
  AddMeBootRequest();
  StartDriverExpectingSuccess();
  // Installed by hand after the entry point has run, so the driver's stored state still says that
  // there are no boot options.
  sim::AsfServiceStandIn Asf;
  Asf.RequestBootOptions();
  Asf.Install(M);
  EXPECT_FALSE(Mgmt().IsBootOptionsPresent());
  EXPECT_EQ(Asf.Calls, 0u);
  // Called only for its side effect: this query refreshes the ASF state, and slot 3 then reports
  // the new record.
  Mgmt().QueryPause();
  EXPECT_TRUE(Mgmt().IsBootOptionsPresent());
}

// Slot 3 reports boot options only for the record's sub-command 0x16; a
// record with another one (0x15, the one before it) holds none.
TEST_F(ManageabilityProtocol, BootOptionsPresentNeedsSubCommand16) {
  AddMeBootRequest();
  sim::AsfServiceStandIn &Asf = AddAsfService();
  Asf.RequestBootOptions();
  // Changed after RequestBootOptions has prepared the record, so the sub-command is the only thing
  // that speaks against boot options. It must also precede the start, since slot 3 reports what
  // was read then.
  Asf.Record.SubCommand = 0x15;
  StartDriverExpectingSuccess();
  EXPECT_FALSE(Mgmt().IsBootOptionsPresent());
}

// Every slot but 3 and the hotkey slots brings the ASF state up to date
// before it answers: an ASF service that appears after the entry is seen
// by the first call of any of them.
class RefreshingSlot : public ManagementEngineBoard, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RefreshingSlot, SeesTheAsfServiceThatCameAfterTheEntry) {
  AddMeBootRequest();
  StartDriverExpectingSuccess();
  sim::AsfServiceStandIn Asf;
  Asf.RequestBootOptions();
  Asf.Install(M);
  // Proves that the state is still the old one. Slot 3 does not call the service, so the single
  // call counted at the end belongs to the slot under test.
  ASSERT_FALSE(Mgmt().IsBootOptionsPresent());
  const unsigned Slot = GetParam();
  sim::RunResult R = M.Run([&]() -> EFI_STATUS {
    UINT64 Data = 0;
    if (Slot == 1) {
      SlotAs<MGMT_GET_INFO>(Mgmt(), 1)(MGMT_INFO_BOOT_OPTIONS, &Data);
    } else if (Slot == 2) {
      // Event 0 is not a known event, so this also shows that the refresh comes before the event
      // is judged, and no marker is left behind.
      SlotAs<MGMT_NOTIFY_BOOT_EVENT>(Mgmt(), 2)(0);
    } else if (Slot == 11) {
      // The status is passed on but not checked; the test needs only that the call returned and
      // that it refreshed.
      return SlotAs<MGMT_BOOT_REMOTE_MEDIA>(Mgmt(), 11)();
    } else {
      SlotAs<MGMT_QUERY>(Mgmt(), Slot)();
    }
    return EFI_SUCCESS;
  });
  ASSERT_TRUE(R.Returned);
  // Exactly one call: a slot that refreshed twice while answering would fail as well.
  EXPECT_EQ(Asf.Calls, 1u);
  EXPECT_TRUE(Mgmt().IsBootOptionsPresent());
}

// Slot 3 is left out because it must not refresh. Values 4 to 10 take the plain query branch,
// while 1, 2 and 11 have branches of their own; a new value with another signature needs one too.
INSTANTIATE_TEST_SUITE_P(Slots, RefreshingSlot, ::testing::Values(1u, 2u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u),
                         [](const auto &Info) { return "Slot" + std::to_string(Info.param); });

}  // namespace

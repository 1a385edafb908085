/** @file
  Protocol-notify events: one notification per installation made after
  registration, none at creation, and nothing left behind when the
  registration fails. Signalling an event group: each member of the group
  notified once, members of other groups not, the signal's own event made
  at the TPL asked for and closed again.
**/
#include "support/PlatformFixture.h"

namespace {

// Exercises CreateProtocolNotifyEvent and SignalEventGroup on the simulated boot services. The
// notification function just increments a counter reached through the event's context, so a test
// triggers something and reads its own counters. The simulator's count of open events shows
// whether an event was left behind, and its call trace shows the type and TPL an event was created
// with.
constexpr EFI_GUID WATCHED = {0x43B3C11F, 0x2B67, 0x4261, {0xAE, 0x45, 0x7B, 0x81, 0xD2, 0x31, 0x00, 0x67}};
constexpr EFI_GUID UNRELATED = {0x1EB375B8, 0x384D, 0x4393, {0x80, 0x1B, 0xA4, 0x89, 0xFF, 0x92, 0xEC, 0x23}};
constexpr EFI_GUID GROUP = {0x6F1B2C3D, 0x4E5A, 0x4B6C, {0x9D, 0x8E, 0x7F, 0x60, 0x51, 0x42, 0x33, 0x24}};

// Context is the address of a test's local counter, so the event has to be closed before that
// variable goes out of scope.
VOID EFIAPI CountNotification(EFI_EVENT, VOID *Context) { ++*static_cast<UINTN *>(Context); }

class ProtocolNotifyTest : public PlatformTest {
 protected:
  // Starts from a null handle, so each call puts the protocol on a new handle and counts as an
  // installation of its own.
  EFI_HANDLE Install(const EFI_GUID &Guid) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(InstallProtocol(&Handle, Guid, &Interface), EFI_SUCCESS);
    return Handle;
  }
  // The handles LocateHandle(ByRegisterNotify) reports one at a time.
  std::vector<EFI_HANDLE> Reported(VOID *Registration) {
    std::vector<EFI_HANDLE> Handles;
    // Each successful call hands out the next handle not yet reported for this registration, so
    // the loop drains it and a second pass would not see the same handles again.
    for (;;) {
      EFI_HANDLE Handle = nullptr;
      // Set again on each round because LocateHandle also writes the size.
      UINTN Size = sizeof(Handle);
      if (gBS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Handle) != EFI_SUCCESS) {
        return Handles;
      }
      Handles.push_back(Handle);
    }
  }

  // Only its address matters, as the interface pointer being installed.
  UINT8 Interface = 0;
};

TEST_F(ProtocolNotifyTest, FiresOnceForEachLaterInstallationOnly) {
  Install(WATCHED);  // before registration: never notified
  UINTN Count = 0;
  VOID *Registration = nullptr;
  EFI_EVENT Event = CreateProtocolNotifyEvent(&WATCHED, TPL_CALLBACK, &CountNotification, &Count, &Registration);
  ASSERT_NE(Event, nullptr);
  ASSERT_NE(Registration, nullptr);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Reported(Registration), std::vector<EFI_HANDLE>{});

  EFI_HANDLE Second = Install(WATCHED);
  EXPECT_EQ(Count, 1u);
  Install(UNRELATED);
  EXPECT_EQ(Count, 1u);
  EFI_HANDLE Third = Install(WATCHED);
  EXPECT_EQ(Count, 2u);
  // The handles come in the order of installation, and the one carrying UNRELATED is absent.
  EXPECT_EQ(Reported(Registration), (std::vector<EFI_HANDLE>{Second, Third}));
  EXPECT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
}

TEST_F(ProtocolNotifyTest, TheEventRunsAtTheTplAskedFor) {
  UINTN Count = 0;
  VOID *Registration = nullptr;
  EFI_EVENT Event = CreateProtocolNotifyEvent(&WATCHED, TPL_NOTIFY, &CountNotification, &Count, &Registration);
  ASSERT_NE(Event, nullptr);
  // rfind from position 0 is a prefix test. 0x200 is EVT_NOTIFY_SIGNAL and 16 is TPL_NOTIFY in
  // decimal.
  EXPECT_EQ(Sim.Trace().ArgumentsOf("CreateEvent").back().rfind("type=0x200 tpl=16 ", 0), 0u);
  EXPECT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
}

TEST_F(ProtocolNotifyTest, FailedRegistrationClosesTheEvent) {
  const size_t OpenBefore = Sim.Events().OpenEvents();
  UINTN Count = 0;
  // Starts non-null so that the null seen afterwards must have been written by the failing call.
  VOID *Registration = &Count;
  EXPECT_EQ(CreateProtocolNotifyEvent(nullptr, TPL_CALLBACK, &CountNotification, &Count, &Registration), nullptr);
  EXPECT_EQ(Registration, nullptr);
  EXPECT_EQ(Sim.Events().OpenEvents(), OpenBefore);
}

class EventGroupTest : public PlatformTest {
 protected:
  EFI_EVENT Member(const EFI_GUID &Group, UINTN *Count) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &CountNotification, Count, &Group, &Event),
              EFI_SUCCESS);
    return Event;
  }
};

TEST_F(EventGroupTest, NotifiesEachMemberOfTheGroupOnceAndClosesItsEvent) {
  UINTN First = 0, Second = 0, Outsider = 0;
  EFI_EVENT Events[] = {Member(GROUP, &First), Member(GROUP, &Second), Member(UNRELATED, &Outsider)};
  // Taken after the members exist, so an equal count later means that the signal's own event was
  // closed.
  const size_t OpenBefore = Sim.Events().OpenEvents();

  SignalEventGroup(&GROUP, TPL_NOTIFY);

  EXPECT_EQ(First, 1u);
  EXPECT_EQ(Second, 1u);
  EXPECT_EQ(Outsider, 0u);
  EXPECT_EQ(Sim.Events().OpenEvents(), OpenBefore);
  // The last CreateEventEx in the trace is the signal's. The members were created earlier at
  // TPL_CALLBACK, which would read tpl=8.
  EXPECT_EQ(Sim.Trace().ArgumentsOf("CreateEventEx").back().rfind("type=0x200 tpl=16 ", 0), 0u);
  for (EFI_EVENT Event : Events) {
    EXPECT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
  }
}

}  // namespace

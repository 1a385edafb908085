/** @file
  Events and TPL as the driver relies on them: notifications run at their
  level, highest level first and in signalling order within a level; event
  groups; protocol notifications once per installation; waits on the key
  event and timers on the virtual clock.
**/
#include <gtest/gtest-spi.h>

#include <string>
#include <vector>

#include "sim/MachineTest.h"

namespace {

// Signals events on a booted simulated machine and checks which notifications ran, in what order
// and at which TPL. Each notification appends a Note to the fixture's Notes vector, and the tests
// compare that log, rendered by Order, with the expected sequence. Signals sent at a raised TPL
// stay pending until RestoreTPL drops below the event's level; at application level they run
// inside the signalling call. The last two tests leave the log aside and check waits against the
// virtual clock.
struct Note {
  std::string Name;
  EFI_TPL RanAt;
};

class EventTest : public sim::BootedMachineTest {
 protected:

  // Events keep a raw pointer to a Context, so the object must outlive any signal that can still
  // reach its event. The tests hold them as locals of the test body.
  struct Context {
    EventTest *Test;
    std::string Name;
    EFI_EVENT Chain = nullptr;  // signalled from inside the notification
  };

  static VOID EFIAPI Record(EFI_EVENT, VOID *Raw) {
    auto *Ctx = static_cast<Context *>(Raw);
    // The note is added before Chain is signalled, so a notification that preempts this one is
    // logged after it.
    Ctx->Test->Notes.push_back({Ctx->Name, Ctx->Test->Sim.Events().CurrentTpl()});
    if (Ctx->Chain != nullptr) {
      Ctx->Test->BS->SignalEvent(Ctx->Chain);
    }
  }

  EFI_EVENT Create(EFI_TPL Tpl, Context &Ctx, const EFI_GUID *Group = nullptr) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(BS->CreateEventEx(EVT_NOTIFY_SIGNAL, Tpl, &Record, &Ctx, Group, &Event), EFI_SUCCESS);
    return Event;
  }

  std::vector<std::string> Order() const {
    std::vector<std::string> Out;
    for (const Note &N : Notes) {
      // Gives for example "B@16" for a notification that ran at TPL_NOTIFY and "A@8" for one at
      // TPL_CALLBACK.
      Out.push_back(N.Name + "@" + std::to_string(N.RanAt));
    }
    return Out;
  }

  struct Chained {
    EventTest *Test;
    EFI_EVENT Same, Higher;
  };
  // Logs on both sides of the two signals: whatever lands between "callback1" and "callback1-end"
  // preempted this notification, and whatever comes later had to wait for it to return.
  static VOID EFIAPI SignalBoth(EFI_EVENT, VOID *Raw) {
    auto *C = static_cast<Chained *>(Raw);
    C->Test->Notes.push_back({"callback1", C->Test->Sim.Events().CurrentTpl()});
    C->Test->BS->SignalEvent(C->Same);
    C->Test->BS->SignalEvent(C->Higher);
    C->Test->Notes.push_back({"callback1-end", C->Test->Sim.Events().CurrentTpl()});
  }

  std::vector<Note> Notes;
};

TEST_F(EventTest, NotificationsWaitForTheTplToDropThenRunHighestFirstInSignalOrder) {
  Context A{this, "A"}, B{this, "B"}, C{this, "C"}, D{this, "D"};
  EFI_EVENT EventA = Create(TPL_CALLBACK, A);
  EFI_EVENT EventB = Create(TPL_NOTIFY, B);
  EFI_EVENT EventC = Create(TPL_CALLBACK, C);
  EFI_EVENT EventD = Create(TPL_NOTIFY, D);

  // At the highest level no signalled event can run, so all five signals below are pending
  // together before the level drops.
  EFI_TPL Old = BS->RaiseTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(Old, TPL_APPLICATION);
  for (EFI_EVENT Event : {EventA, EventB, EventC, EventD, EventA}) {
    BS->SignalEvent(Event);
  }
  EXPECT_TRUE(Notes.empty());
  // Dropping to TPL_NOTIFY lets nothing run: no notification is above it.
  BS->RestoreTPL(TPL_NOTIFY);
  EXPECT_TRUE(Notes.empty());
  // Only events above the new level run: 16 is above 8, so B and D go, while A and C at 8 stay
  // pending until the drop to TPL_APPLICATION.
  BS->RestoreTPL(TPL_CALLBACK);
  EXPECT_EQ(Order(), (std::vector<std::string>{"B@16", "D@16"}));
  BS->RestoreTPL(TPL_APPLICATION);
  // A was signalled twice while pending: it runs once.
  EXPECT_EQ(Order(), (std::vector<std::string>{"B@16", "D@16", "A@8", "C@8"}));
  EXPECT_EQ(Sim.Events().CurrentTpl(), TPL_APPLICATION);
  // Checked here so that the single entry expected at the end can only come from the SetVariable
  // call below.
  EXPECT_TRUE(Sim.TplViolations().empty());
  // SetVariable called at TPL_NOTIFY breaks the specification's TPL
  // restriction; the call is recorded.
  BS->RaiseTPL(TPL_NOTIFY);
  RT->SetVariable(u"Late", &gEfiGlobalVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, "x");
  BS->RestoreTPL(TPL_APPLICATION);
  EXPECT_EQ(Sim.TplViolations(), (std::vector<std::string>{"SetVariable at TPL 16"}));
}

TEST_F(EventTest, SignalFromANotificationPreemptsOnlyWhenHigher) {
  Context Higher{this, "notify"}, Same{this, "callback2"};
  EFI_EVENT HigherEvent = Create(TPL_NOTIFY, Higher);
  EFI_EVENT SameEvent = Create(TPL_CALLBACK, Same);
  // callback1 signals callback2 (same level: waits) and then notify (runs at once).
  Chained Chain{this, SameEvent, HigherEvent};
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(BS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &SignalBoth, &Chain, &Event), EFI_SUCCESS);
  BS->SignalEvent(Event);
  EXPECT_EQ(Order(), (std::vector<std::string>{"callback1@8", "notify@16", "callback1-end@8", "callback2@8"}));
}

TEST_F(EventTest, SignallingOneMemberOfAGroupSignalsEveryMember) {
  constexpr EFI_GUID Group = {0x1D8C1A1B, 0x2222, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
  Context A{this, "A"}, B{this, "B"}, Outside{this, "outside"};
  EFI_EVENT EventA = Create(TPL_CALLBACK, A, &Group);
  // The returned events are not needed: B is reached through the group alone, and the outside
  // event must stay silent. B is logged before A, although A is the event signalled, because its
  // level is higher.
  Create(TPL_NOTIFY, B, &Group);
  Create(TPL_CALLBACK, Outside);
  BS->SignalEvent(EventA);
  EXPECT_EQ(Order(), (std::vector<std::string>{"B@16", "A@8"}));
  // A closed member is no longer signalled.
  Notes.clear();
  BS->CloseEvent(EventA);
  // EventA is closed and may not be signalled any more, so the group is signalled by its GUID.
  Sim.Events().SignalGroup(Group);
  EXPECT_EQ(Order(), (std::vector<std::string>{"B@16"}));
}

TEST_F(EventTest, ProtocolNotifyFiresOncePerLaterInstallAndHandsOutEachHandleOnce) {
  constexpr EFI_GUID Watched = {0x5A5A5A5A, 0x1111, 0x2222, {9, 9, 9, 9, 9, 9, 9, 9}};
  int Tables[3] = {};
  Sim.InstallProtocol(nullptr, Watched, &Tables[0]);  // before registration: not reported
  Context Ctx{this, "notify"};
  EFI_EVENT Event = Create(TPL_CALLBACK, Ctx);
  VOID *Registration = nullptr;
  ASSERT_EQ(BS->RegisterProtocolNotify(&Watched, Event, &Registration), EFI_SUCCESS);
  EXPECT_TRUE(Notes.empty());

  EFI_HANDLE First = nullptr, Second = nullptr;
  // One installation goes through each of the two services, and each must signal the event. Both
  // notifications run at once because the test is at application level, which gives two notes and
  // not one merged signal.
  ASSERT_EQ(BS->InstallMultipleProtocolInterfaces(&First, &Watched, &Tables[1], nullptr, nullptr, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(BS->InstallProtocolInterface(&Second, &Watched, EFI_NATIVE_INTERFACE, &Tables[2]), EFI_SUCCESS);
  EXPECT_EQ(Notes.size(), 2u);

  EFI_HANDLE Found = nullptr;
  UINTN Size = sizeof Found;
  // The registration works as a queue shared by both lookup services: LocateHandle takes First,
  // LocateProtocol then takes the interface on Second, and after that both report EFI_NOT_FOUND.
  ASSERT_EQ(BS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, First);
  VOID *Interface = nullptr;
  ASSERT_EQ(BS->LocateProtocol(&Watched, Registration, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Tables[2]);
  // LocateHandle writes to Size, so it is set again; otherwise the next status could depend on the
  // earlier call.
  Size = sizeof Found;
  EXPECT_EQ(BS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_NOT_FOUND);
  EXPECT_EQ(BS->LocateProtocol(&Watched, Registration, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Interface, nullptr);
}

TEST_F(EventTest, WaitForKeyWithNothingToComeFailsTheRunInsteadOfHanging) {
  EFI_EVENT Key = Sim.SystemTable()->ConIn->WaitForKey;
  sim::RunResult Result;
  // The endless wait is reported as a non-fatal test failure. The macro catches it and passes only
  // if the text matches, and the run then has to end as failed with the machine no longer booted.
  EXPECT_NONFATAL_FAILURE(Result = Sim.Run([&] {
                            UINTN Index = 0;
                            return BS->WaitForEvent(1, &Key, &Index);
                          }),
                          "WaitForEvent would wait for ever");
  EXPECT_TRUE(Result.Failed);
  EXPECT_FALSE(Sim.Booted());
}

TEST_F(EventTest, WaitReturnsWhenAScheduledKeyArrivesOrATimerFires) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = Sim.SystemTable()->ConIn;
  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(BS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer), EFI_SUCCESS);
  // SetTimer counts in units of 100 ns, so 5,000,000 is 0.5 s. PressAfter counts in microseconds
  // and Now in nanoseconds, so the key is due at 200,000,000.
  ASSERT_EQ(BS->SetTimer(Timer, TimerRelative, 5'000'000), EFI_SUCCESS);  // 0.5 s
  Sim.ConIn().PressAfter(200'000, SCAN_F6);                                // 0.2 s

  EFI_EVENT Events[2] = {ConIn->WaitForKey, Timer};
  // Starts at a value that is no valid index, so a result of 0 shows that WaitForEvent wrote it.
  UINTN Index = 9;
  ASSERT_EQ(BS->WaitForEvent(2, Events, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  EXPECT_EQ(Sim.Now(), 200'000'000u);
  EFI_INPUT_KEY Key{};
  ASSERT_EQ(ConIn->ReadKeyStroke(ConIn, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_F6);
  // The first read consumed the only key; without that the second wait would return index 0 again
  // and not the timer.
  EXPECT_EQ(ConIn->ReadKeyStroke(ConIn, &Key), EFI_NOT_READY);

  ASSERT_EQ(BS->WaitForEvent(2, Events, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 1u);
  // The timer runs from the SetTimer call and not from the second wait, so it fires at 500 ms and
  // not at 700 ms.
  EXPECT_EQ(Sim.Now(), 500'000'000u);
  // Stall moves the clock too.
  BS->Stall(1000);
  // Stall takes microseconds: 1000 of them add 1,000,000 ns to the 500,000,000 already passed.
  EXPECT_EQ(Sim.Now(), 501'000'000u);
  BS->CloseEvent(Timer);
}

}  // namespace
